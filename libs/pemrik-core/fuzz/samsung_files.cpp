// Samsung Health files come from outside: any file name must be typed or not, any offset
// text give a day, and any text read as any data type give days and workouts (or none).
#include "pemrik_core/ingest/samsung_health.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::samsung_health;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)data_type(text);
  (void)account_in(text);
  (void)local_day(std::chrono::sys_seconds(std::chrono::seconds(1709251200)), text);
  Gathered gathered;
  (void)read_file(static_cast<Kind>(data[0] % 5), text, gathered);
  const auto days = days_of(std::move(gathered));
  (void)days.size();
  return 0;
}
