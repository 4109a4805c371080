// An Apple Health export.xml comes from outside: any bytes, fed in uneven pieces, must give
// the day totals and workouts or one error, and never expand an entity. Read in parts, the
// same bytes give exactly the one-thread totals, or nothing when the one-thread read decides.
#include "pemrik_core/ingest/apple_health.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::apple_health;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks where the input is cut in two, so the reader sees tags split; the
  // second how long the parts are.
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  Reading reading;
  std::optional<Totals> one;
  if (reading.feed(bytes.substr(0, cut), false) && reading.feed(bytes.substr(cut), true))
    one = std::move(reading).finish();
  const std::size_t part = size < 2 ? 1 : data[1] % 512 + 1;
  const auto parts = read_in_parts(bytes, Split{.workers = 2, .part = part, .most = 64 * 1024});
  if (parts && (!one || !(*parts == *one))) std::abort();
  return 0;
}
