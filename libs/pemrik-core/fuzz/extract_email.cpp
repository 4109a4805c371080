// Mail files and attachments are outside input: any bytes must give text or the one message.
#include "pemrik_core/extract/extract.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = pemrik_core::extract::extract(bytes, pemrik_core::extract::FileKind::Email);
  if (!text && text.error().sentence != "could not read the email") std::abort();
  return 0;
}
