// Filed paths come from the mail filer's state, which a hand edit may change: the day a path
// stands for is a valid date or none.
#include "pemrik_sync/gmail/removal.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto day = pemrik_sync::gmail::filed_day_of(std::string_view(reinterpret_cast<const char*>(data), size));
  if (day && !day->ok()) std::abort();
  return 0;
}
