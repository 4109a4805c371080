// Strava's activities.csv comes from outside: any text must give workouts, a count of
// undated rows or the one empty-table error, and any first row a column map.
#include "pemrik_core/ingest/strava.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::strava;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto read = activities(text)) (void)read->workouts.size();
  (void)activity_date(text);
  (void)columns_of({std::string(text), std::string(text)});
  return 0;
}
