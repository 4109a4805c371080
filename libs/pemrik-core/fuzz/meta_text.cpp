// Meta exports are repaired as they are read: any text must repair without failing into
// valid UTF-8, and any JSON value must repair and give its records.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/meta.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = pemrik_core::unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto fixed = pemrik_core::ingest::facebook::fix_text(text);
  if (!pemrik_core::unicode::is_valid_utf8(fixed)) std::abort();
  if (auto value = pemrik_core::filing::json_stream::parse(text)) {
    pemrik_core::ingest::facebook::fix_json(*value);
    (void)pemrik_core::ingest::facebook::records(*value, {"messages", "status_updates"});
    (void)value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
