// Month keys come from AI apps' paths ("history/2024-05.md"): any text gives a range that
// starts before it ends, or none.
#include "pemrik_core/links/history.hpp"

#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool zone = [] {
    ::setenv("TZ", "STD3DST,J91/0,J274/1", 1);
    ::tzset();
    return true;
  }();
  (void)zone;
  const std::string_view key(reinterpret_cast<const char*>(data), size);
  const auto range = pemrik_core::links::browser::month_range(key);
  if (range && range->first >= range->second) std::abort();
  if (range) (void)pemrik_core::links::browser::month_of(range->first);
  return 0;
}
