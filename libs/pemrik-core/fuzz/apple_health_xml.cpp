// An Apple Health export.xml comes from outside: any bytes, fed in uneven pieces, must give
// the day totals and workouts or one error, and never expand an entity.
#include "pemrik_core/ingest/apple_health.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks where the input is cut in two, so the reader sees tags split.
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  pemrik_core::ingest::apple_health::Reading reading;
  if (reading.feed(bytes.substr(0, cut), false) && reading.feed(bytes.substr(cut), true)) {
    const auto totals = std::move(reading).finish();
    (void)totals.days.size();
  }
  return 0;
}
