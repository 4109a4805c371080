// The details column of the photo index may hold anything an older or damaged file left:
// reading it must refuse it or give a record that writes and reads back the same.
#include "pemrik_core/photo_info.hpp"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = pemrik_core::photo_info::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!info) return 0;
  (void)info->describe();
  (void)info->taken_day();
  (void)info->is_near({10, 20, 30});
  const auto again = pemrik_core::photo_info::from_json(pemrik_core::photo_info::to_json(*info));
  if (!again) std::abort();
  // Places that are not numbers cannot compare equal to themselves; everything else must.
  if (info->place && (std::isnan((*info->place)[0]) || std::isnan((*info->place)[1]))) return 0;
  if (*again != *info) std::abort();
  return 0;
}
