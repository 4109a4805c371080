// Saved web archives are property lists from outside: any bytes must give text or a message.
#include "pemrik_core/extract/webarchive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::extract::webarchive::text(bytes);
  return 0;
}
