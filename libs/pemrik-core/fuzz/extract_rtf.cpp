// RTF documents are read in one pass of our own: any bytes must give valid UTF-8 text.
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/rtf.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!pemrik_core::unicode::is_valid_utf8(pemrik_core::extract::rtf::text(bytes))) std::abort();
  return 0;
}
