// Pictures come from the user's drive and from exports: reading the details of any bytes
// must give a record whose JSON reads back the same and whose line can be written.
#include "pemrik_core/photo_info.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto info = pemrik_core::PhotoInfo::of_bytes(bytes);
  (void)info.describe();
  (void)info.taken_day();
  const auto again = pemrik_core::photo_info::from_json(pemrik_core::photo_info::to_json(info));
  if (!again || *again != info) std::abort();
  return 0;
}
