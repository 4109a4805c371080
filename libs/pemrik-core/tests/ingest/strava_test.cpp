/*
 * Checks how Strava's activities.csv becomes workouts. activities reads the header and then each
 * row, and counts the rows without a usable date instead of failing on them; columns_of, which
 * maps header names to positions, is also tested alone. The line helper builds wide, mostly empty
 * rows, so a test names only the cells it is about.
 */
#include "pemrik_core/ingest/strava.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pemrik_core::ingest::strava {
namespace {

// A CSV line of `size` cells holding the given ones, quoted.
std::string line(std::size_t size, const std::map<std::size_t, std::string>& cells) {
  std::string out;
  for (std::size_t at = 0; at < size; ++at) {
    if (at > 0) out += ',';
    // Quotes let a cell hold commas, as the dates and 5,21 do. Nothing is escaped, so a cell given
    // here must not contain a quote itself.
    if (const auto it = cells.find(at); it != cells.end()) out += '"' + it->second + '"';
  }
  return out + "\n";
}

// The header Strava writes: the first part, then the detailed part repeating two names.
const std::string kHeader = line(36, {{0, "Activity ID"},       {1, "Activity Date"},   {2, "Activity Name"},
                                      {3, "Activity Type"},     {4, "Activity Description"}, {5, "Elapsed Time"},
                                      {6, "Distance"},          {15, "Elapsed Time"},   {16, "Moving Time"},
                                      {17, "Distance"},         {20, "Elevation Gain"}, {31, "Average Heart Rate"},
                                      {34, "Calories"},         {35, "distance"}});

TEST(StravaActivities, ColumnsDistancesTimesAndNotes) {
  const auto read = activities(
      kHeader +
      line(36, {{0, "101"}, {1, "Mar 6, 2024, 5:00:00 PM"}, {2, "Evening Run"}, {3, "Run"}, {5, "2000"}, {6, "5.21"},
                {16, "0"}, {15, "1800"}, {17, "5210.4"}, {20, "35.5"}, {31, "151.2"}, {34, "410"},
                {4, "Great ride with [strava://athletes/42] and friends"}, {35, "999999"}}) +
      line(36, {{0, "102"}, {1, "Mar 7, 2024, 7:05:09 AM"}, {3, "Ride"}, {5, "3600"}, {6, "5,21"}, {34, "nan"},
                {31, "1e400"}, {20, "inf"}}) +
      line(36, {{0, "103"}, {1, "Mar 8, 2024, 12:00:00 PM"}, {3, "Swim"}, {6, "1500"}, {16, "1500"}}) +
      line(36, {{1, "6. M\u00e4rz 2024, 18:00:00"}}) + line(36, {{0, "104"}, {1, "someday"}}) +
      line(36, {{0, "105"}, {3, "Walk"}}));
  ASSERT_TRUE(read) << read.error().message();
  // 104 has a date that can't be read and 105 has none; both are counted and give no workout.
  EXPECT_EQ(read->undated, 2u);
  ASSERT_EQ(read->workouts.size(), 4u);
  const auto& run = read->workouts[0];
  EXPECT_EQ(run.start->time_since_epoch().count(), 1709744400);
  EXPECT_EQ(run.id, "strava 101");
  EXPECT_EQ(run.kind, "Run");
  EXPECT_EQ(run.name, "Evening Run");
  // The second Distance column is in metres and wins over the first, where 5.21 is kilometres. The
  // lower-case distance with 999999 is ignored.
  EXPECT_EQ(run.distance_m, 5210.4);
  EXPECT_EQ(run.duration_s, 1800);  // moving time 0: the detailed elapsed time
  EXPECT_EQ(run.elevation_gain_m, 35.5);
  EXPECT_EQ(run.average_heart_rate, 151.2);
  EXPECT_EQ(run.energy_kcal, 410);
  EXPECT_EQ(run.notes, "Great ride with  and friends");
  const auto& ride = read->workouts[1];
  EXPECT_EQ(ride.start->time_since_epoch().count(), 1709795109);
  // The decimal comma is read as a point: 5.21 km times 1000. That product may be off by a
  // rounding step, hence the looser comparison.
  EXPECT_DOUBLE_EQ(*ride.distance_m, 5210);
  // Both detailed times are empty here, so the first Elapsed Time is used.
  EXPECT_EQ(ride.duration_s, 3600);
  // nan, inf and 1e400, which is too large for a double, all count as missing.
  EXPECT_FALSE(ride.energy_kcal);
  EXPECT_FALSE(ride.average_heart_rate);
  EXPECT_FALSE(ride.elevation_gain_m);
  EXPECT_FALSE(ride.notes);
  EXPECT_EQ(read->workouts[2].distance_m, 1500);  // a swim's distance is in metres already
  EXPECT_EQ(read->workouts[2].duration_s, 1500);
  const auto& german = read->workouts[3];
  EXPECT_EQ(german.start->time_since_epoch().count(), 1709748000);
  EXPECT_EQ(german.kind, "Activity");
  EXPECT_FALSE(german.id);
}

TEST(StravaActivities, AHeaderOfAnotherFormUsesTheUsualPositions) {
  // Renamed columns: each is taken where Strava puts it, when the first row reaches that far.
  const auto read = activities(line(20, {{0, "ID"}, {1, "Datum"}}) +
                               line(36, {{0, "7"}, {1, "Mar 6, 2024, 5:00:00 PM"}, {3, "Hike"}, {6, "3"}, {34, "500"}}));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->workouts.size(), 1u);
  EXPECT_EQ(read->workouts[0].id, "strava 7");
  EXPECT_EQ(read->workouts[0].distance_m, 3000);
  // The header has 20 cells, so position 34 is beyond it and the 500 isn't taken.
  EXPECT_FALSE(read->workouts[0].energy_kcal);

  // Case matters between the repeated names: the lower-case distance at 2 is passed over, so the
  // second Distance is at 3.
  const auto columns = columns_of({"activity id", "Distance", "distance", "Distance"});
  EXPECT_EQ(columns[static_cast<std::size_t>(Column::Distance)], 1u);
  EXPECT_EQ(columns[static_cast<std::size_t>(Column::Distance2)], 3u);

  // The length is given because a view made from the bare literal would end at its first NUL. A
  // file of only NULs counts as empty.
  for (const std::string_view empty : {std::string_view(""), std::string_view("\0\0", 2)}) {
    const auto none = activities(empty);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "activities.csv is empty");
  }
}

}  // namespace
}  // namespace pemrik_core::ingest::strava
