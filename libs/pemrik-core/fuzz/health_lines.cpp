// Workout types and measures come from outside: any type text must give a name, and any
// number (NaN, infinities, huge values) must give a line without undefined conversions.
#include "pemrik_core/ingest/read/health.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::health;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)activity_name(text);
  if (const auto read = number(text)) (void)day_line(Day{.steps = *read});
  double values[6] = {};
  std::memcpy(values, data, std::min(size, sizeof(values)));
  Day day{.steps = values[0],
          .distance_m = values[1],
          .active_kcal = values[2],
          .exercise_min = values[3],
          .floors = values[4],
          .sleep_min = values[5],
          .resting_heart_rate = values[0],
          .heart_rate_sum = values[1],
          .heart_rate_count = size > 0 ? data[0] : 0u,
          .weight_kg = values[2]};
  (void)day_line(day);
  Workout workout{.kind = std::string(text),
                  .name = std::string(text),
                  .duration_s = values[3],
                  .distance_m = values[4],
                  .energy_kcal = values[5],
                  .elevation_gain_m = values[0],
                  .average_heart_rate = values[1]};
  (void)workout_line(workout);
  return 0;
}
