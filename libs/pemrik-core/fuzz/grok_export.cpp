// Grok's export file comes from outside: any value must give its conversations or none.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/chats/grok.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = pemrik_core::filing::json_stream::parse(text)) {
    (void)chats::grok::parse_export(*value);
    (void)chats::grok::find_email(*value);
    (void)chats::grok::time(*value);
  }
  return 0;
}
