// Zip packages from a drive go to every Office, OpenDocument and EPUB reader.
#include "pemrik_core/extract/epub.hpp"
#include "pemrik_core/extract/opendocument.hpp"
#include "pemrik_core/extract/presentation.hpp"
#include "pemrik_core/extract/spreadsheet.hpp"
#include "pemrik_core/extract/word.hpp"

#include <cstdint>

// Runs five readers in turn on the same bytes and ignores their results, so a finding is a crash
// or hang; the EPUB reader's HTML callback returns at most 64 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace pemrik_core::extract;
  (void)office::word(bytes);
  (void)office::sheets(bytes);
  (void)office::slides(bytes);
  (void)opendoc::text(bytes);
  (void)ebook::text(bytes, [](std::string_view html) { return std::string(html.substr(0, 64)); });
  // Zero even when every reader refuses the input, since libFuzzer gives other values their own
  // meaning.
  return 0;
}
