// Zip archives in the drive may be damaged or hostile: reading one must stay within its
// budgets and give text or a message.
#include "pemrik_core/extract/zipped.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::extract::zipped::text(bytes);
  return 0;
}
