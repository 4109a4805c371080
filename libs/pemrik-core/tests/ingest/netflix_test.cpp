/*
 * Checks how viewing durations written as hours, minutes and seconds are shortened for display.
 */
#include "pemrik_core/ingest/netflix.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::ingest::netflix {
namespace {

// Rounding carries into the hours: 0:59:30 becomes 60 minutes and shows as "1 h 0 min". Below half
// a minute the seconds are shown, and a zero, malformed or overflowing duration gives no text.
TEST(NetflixDurations, HalfMinutesRoundUpAndOtherShapesShowNothing) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"1:05:40", "1 h 6 min"}, {"0:42:29", "42 min"}, {"0:00:30", "1 min"}, {"0:00:20", "20 s"},
      {"0:59:30", "1 h 0 min"}, {"0:00:00", std::nullopt}, {"42:00", std::nullopt}, {"1:2:3:4", std::nullopt},
      {"a:00:00", std::nullopt}, {"-1:00:00", std::nullopt}, {"", std::nullopt},
      {"18446744073709551615:0:0", std::nullopt}, {"0:18446744073709551615:59", std::nullopt},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(duration_text(text), shown) << text;
}

}  // namespace
}  // namespace pemrik_core::ingest::netflix
