// Reviews and messages carry HTML from outside: any text must become plain text, valid
// UTF-8 when it came in valid, in time linear in its length.
#include "pemrik_core/ingest/goodreads.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = pemrik_core::unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!pemrik_core::unicode::is_valid_utf8(pemrik_core::ingest::goodreads::html_to_text(text))) std::abort();
  return 0;
}
