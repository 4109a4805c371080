// The LinkedIn window hands over whatever JSON LinkedIn's pages fetched: any value must give
// a member or none, and conversations and messages, without failing.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/linkedin_voyager.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = pemrik_core::unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto value = pemrik_core::filing::json_stream::parse(text);
  if (!value) return 0;
  namespace voyager = pemrik_core::ingest::linkedin::voyager;
  (void)voyager::me(*value);
  (void)voyager::conversations(*value);
  (void)voyager::messages(*value);
  return 0;
}
