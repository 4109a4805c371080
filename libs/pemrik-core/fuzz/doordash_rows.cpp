// A DoorDash order file comes from outside: any text must give orders (or none) and their
// lines without failing.
#include "pemrik_core/ingest/doordash.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace doordash = pemrik_core::ingest::doordash;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  doordash::Orders orders;
  std::uint64_t skipped = 0;
  doordash::read_orders(text, orders, skipped);
  for (const auto& [key, order] : orders) {
    if (!std::isfinite(order.total)) std::abort();
    (void)doordash::line(key.second, order);
  }
  (void)doordash::time_of(text);
  return 0;
}
