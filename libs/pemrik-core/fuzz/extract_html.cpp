// Web pages and mail bodies come from anywhere: laying out any bytes as text must end,
// whatever the nesting, and give valid UTF-8.
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string html = pemrik_core::extract::decode_text(bytes);
  const std::string text = pemrik_core::extract::html_to_text(html, 40);
  if (!pemrik_core::unicode::is_valid_utf8(text)) std::abort();
  (void)pemrik_core::extract::strip_tags(bytes);
  return 0;
}
