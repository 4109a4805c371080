// Answers, activity lines and ledgers write their strings without the JSON library, several
// bytes at a time: for any bytes, the string written must be the library's, a text that is
// not UTF-8 (which the library refuses) must be refused too, and plain must be what is
// written as it is and is ASCII.
#include "pemrik_core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string library;
  try {
    library = nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception&) {
  }
  std::string out = "[";
  const bool written = pemrik_core::json_text::append_string(out, text);
  if (written != !library.empty()) std::abort();
  if (written && out != "[" + library) std::abort();
  const bool ascii = std::all_of(data, data + size, [](uint8_t c) { return c < 0x80; });
  if (pemrik_core::json_text::is_plain(text) != (ascii && library == '"' + text + '"')) std::abort();
  return 0;
}
