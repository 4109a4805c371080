// Any program can append to the activity log: a line must read as an entry or be skipped,
// never crash, and an entry written back as a line must read as the same entry.
#include "pemrik_core/activity.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto event = pemrik_core::activity::from_line(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!event) return 0;
  auto again = pemrik_core::activity::from_line(pemrik_core::activity::to_line(*event));
  if (!again || !(*again == *event)) std::abort();
  return 0;
}
