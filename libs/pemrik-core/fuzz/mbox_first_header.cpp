// Gmail's own header lines are read from the raw bytes of outside messages: any bytes and any
// name must give a trimmed value or none.
#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto split = bytes.find('\0');
  const auto name = split == std::string_view::npos ? std::string_view("X-Gmail-Labels") : bytes.substr(0, split);
  const auto raw = split == std::string_view::npos ? bytes : bytes.substr(split + 1);
  for (const auto which : {name, std::string_view("X-GM-THRID")}) {
    const auto value = pemrik_core::ingest::mbox::first_header(raw, which);
    if (!value) continue;
    if (!pemrik_core::unicode::is_valid_utf8(*value)) std::abort();
    if (!value->empty() && (value->front() == ' ' || value->back() == ' ')) std::abort();
  }
  return 0;
}
