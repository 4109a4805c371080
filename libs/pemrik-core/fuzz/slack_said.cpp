// A Slack export's day files come from outside: any JSON value must give a message or none,
// and any text in Slack's markup readable text, without failing.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/slack.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  slack::Names names;
  names.users = {{"U1", "Ana"}};
  names.channels = {{"C1", "general"}};
  (void)names.readable(text);
  if (auto value = pemrik_core::filing::json_stream::parse(text)) {
    (void)slack::said(*value, names);
    if (value->is_array())
      for (const auto& element : *value) (void)slack::said(element, names);
  }
  return 0;
}
