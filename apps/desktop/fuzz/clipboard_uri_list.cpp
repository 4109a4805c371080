// What another program put on the clipboard is the other program's text: reading it as a
// list of files must never crash, and every file it gives is an absolute path without NUL
// that the same list, written again as addresses, gives back.
#include "pemrik_desktop/commands/files/clipboard.hpp"

#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto items = pemrik_desktop::pasted_items(text);
  for (const auto& item : items) {
    if (!item.is_file) {
      if (!pemrik_core::unicode::is_valid_utf8(item.text)) std::abort();
      continue;
    }
    if (item.text.empty() || item.text.front() != '/' || item.text.find('\0') != std::string::npos) std::abort();
    // A path that is valid text survives a round trip through its own address (the address
    // writer turns backslashes into slashes, so those paths are left out).
    if (!pemrik_core::unicode::is_valid_utf8(item.text) || item.text.find('\\') != std::string::npos) continue;
    const auto again = pemrik_desktop::pasted_items(pemrik_core::tools::file_uri(item.text) + "\r\n");
    if (again.size() != 1 || !again[0].is_file || again[0].text != item.text) std::abort();
  }
  return 0;
}
