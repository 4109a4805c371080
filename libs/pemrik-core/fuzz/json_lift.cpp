// Long strings are taken out of MCP messages before they are parsed: for any text, the
// string taken out and put back must give the tree the whole text parses to, and a text
// that does not parse must not parse without its string either.
#include "pemrik_core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlohmann::json;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string line = text;
  auto lifted = pemrik_core::json_text::lift_longest_string(line, 1);
  if (!lifted) {
    if (line != text) std::abort();
    return 0;
  }
  std::size_t strings = 0;
  const json whole = json::parse(text, nullptr, false);
  const json rebuilt = json::parse(
      lifted->rest,
      [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::value && parsed.is_string() && strings++ == lifted->ordinal)
          parsed = lifted->value;
        return true;
      },
      false);
  if (whole.is_discarded() != rebuilt.is_discarded()) std::abort();
  if (!whole.is_discarded() && whole != rebuilt) std::abort();
  return 0;
}
