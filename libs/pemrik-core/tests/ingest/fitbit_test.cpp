/*
 * Check that files of both Fitbit export layouts are recognised by path and that their contents
 * add up to the right days and workouts. Readings from read_table (CSV) and read_older (JSON) pile
 * up in one Gathered, and days_until then turns it into days. It takes the Gathered by move, so it
 * has to come after the last read, and workouts are checked before it.
 */
#include "pemrik_core/ingest/fitbit.hpp"

#include "fixture.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace pemrik_core::testing {
namespace {

using namespace ingest::fitbit;
using std::chrono::year_month_day;
using nlohmann::json;

constexpr year_month_day date(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}
// Fixed, so the cut-off for future days doesn't depend on the clock.
constexpr auto kToday = date(2024, 6, 1);

TEST(FitbitFiles, KindsByName) {
  // Names match whatever their case, but need the GoogleData folder and the csv ending. What
  // follows heart_rate_ must be a digit, which keeps heart_rate_variability from passing as heart
  // rate.
  const std::pair<const char*, std::optional<Table>> tables[] = {
      {"Takeout/Google Health/GoogleData/Physical Activity/steps_2024-05-01.csv", Table::Steps},
      {"Takeout/Fitbit/GOOGLEDATA/Active_Minutes_2024.csv", Table::ActiveMinutes},
      {"Takeout/Fitbit/GoogleData/heart_rate_2024-05-01.csv", Table::HeartRate},
      {"Takeout/Fitbit/GoogleData/heart_rate_\u0663.csv", Table::HeartRate},  // an Arabic-Indic digit
      {"Takeout/Fitbit/GoogleData/heart_rate_variability_2024.csv", std::nullopt},
      {"Takeout/Fitbit/GoogleData/daily_resting_heart_rate.csv", Table::RestingHeartRate},
      {"Takeout/Fitbit/GoogleData/UserSleeps_2024.csv", Table::Sleep},
      {"Takeout/Fitbit/GoogleData/steps_2024-05-01.json", std::nullopt},
      {"Takeout/Fitbit/Other/steps_2024-05-01.csv", std::nullopt},
  };
  for (const auto& [name, table] : tables) EXPECT_EQ(table_of(name), table) << name;
  // The folder counts as well as the name: the sleep file is turned down outside Global Export
  // Data.
  const std::pair<const char*, std::optional<Older>> olders[] = {
      {"MyFitbitData/Ann/Global Export Data/steps-2024-05-01.json", Older::Steps},
      {"MyFitbitData/Ann/Global Export Data/resting_heart_rate-2024-05-01.json", Older::RestingHeartRate},
      {"MyFitbitData/Ann/Global Export Data/heart_rate-2024-05-01.json", Older::HeartRate},
      {"MyFitbitData/Ann/Global Export Data/exercise-0.json", Older::Exercises},
      {"MyFitbitData/Ann/Sleep/sleep-2024-05-01.json", std::nullopt},
  };
  for (const auto& [name, older] : olders) EXPECT_EQ(older_of(name), older) << name;
}

TEST(FitbitTables, SourcesDaysAndTheirEdges) {
  // One hour ahead of UTC with no summer time.
  ScopedZone zone("CET-1");
  Gathered got;
  // Two sources for 1 May; one source's two files add up first. 23:30 UTC is 2 May here.
  EXPECT_TRUE(read_table(Table::Steps,
                         "timestamp,steps,data source\n2024-05-01T08:00:00Z,4000,Watch\n2024-05-01T09:00:00Z,3000,Watch\n"
                         "2024-05-01T10:00:00Z,9500,Phone\n2024-05-01T23:30:00Z,10,Phone\nnot a time,50,Phone\n"
                         "2024-05-01T11:00:00Z,nan,Phone\n2024-05-01T11:00:00Z,1e400,Phone\n",
                         got));
  EXPECT_TRUE(read_table(Table::Steps, "timestamp,steps,data source\n2024-05-01T12:00:00Z,3000,Watch\n", got));
  EXPECT_TRUE(read_table(Table::HeartRate,
                         "timestamp,beats per minute,data source\n2024-05-01T08:00:00Z,60,Watch\n"
                         "2024-05-01T08:00:00Z,70,Phone\n2024-05-01T08:00:00Z,0,Phone\n2024-05-01T08:00:00Z,inf,Phone\n",
                         got));
  // The day is the one written in the row: 23:59 at -07:00 is already 2 May in UTC, yet counts for
  // 1 May.
  EXPECT_TRUE(read_table(Table::RestingHeartRate,
                         "timestamp,beats per minute\n2024-05-01T23:59:00-07:00,55\n2024-05-02,0\n", got));
  EXPECT_TRUE(read_table(Table::Weight,
                         "timestamp,weight grams\n2024-05-01T08:00:00Z,72500\n2024-05-02T08:00:00Z,0\n", got));
  // A night belongs to the day it ends on, moved by the row's own offset. The third row's end
  // can't be read, so its 99 minutes count nowhere.
  EXPECT_TRUE(read_table(Table::Sleep,
                         "sleep_start,sleep_end,minutes_asleep,end_utc_offset\n"
                         "2024-05-01 22:00:00+0000,2024-05-02 06:40:00+0000,400,-08:00\n"
                         "x,2024-05-02 06:40:00+0000,20,24:00\n,2024-05-02 bad,99,\n",
                         got));
  // A day past today is not kept.
  EXPECT_TRUE(read_table(Table::Floors, "timestamp,floors,data source\n2099-01-01T12:00:00Z,5,Watch\n", got));
  // Column names of another kind: nothing read, and said so.
  EXPECT_FALSE(read_table(Table::Distance, "time,distance\n2024-05-01T08:00:00Z,5\n", got));
  // The right columns without rows are a valid, empty table.
  EXPECT_TRUE(read_table(Table::Distance, "timestamp,distance\n", got));

  const auto days = days_until(std::move(got), kToday);
  // The floors reading from 2099 makes no day.
  ASSERT_EQ(days.size(), 2u);
  const auto& first = days.at(date(2024, 5, 1));
  // Sources are not added together, as they may have counted the same steps: Watch has 4000 + 3000
  // + 3000 = 10000 over its two files, Phone 9500, and the larger total stands.
  EXPECT_EQ(first.steps, 10000);
  // Unlike steps, heart rates from all sources are pooled: 60 + 70, without the zero and infinite
  // readings.
  EXPECT_EQ(first.heart_rate_count, 2u);
  EXPECT_EQ(first.heart_rate_sum, 130);
  EXPECT_EQ(first.resting_heart_rate, 55);
  EXPECT_EQ(first.weight_kg, 72.5);
  EXPECT_EQ(first.sleep_min, 400);  // 06:40 at -08:00 is still 1 May
  const auto& second = days.at(date(2024, 5, 2));
  EXPECT_EQ(second.steps, 10);
  EXPECT_EQ(second.sleep_min, 20);  // an offset of a day: the computer's date
  // A weight of 0 counts as no reading.
  EXPECT_FALSE(second.weight_kg);
}

TEST(FitbitTables, Exercises) {
  Gathered got;
  // Distances are in millimetres. The tracker's 0 in the first row gives way to the manual
  // 5210000, which is 5210 m.
  EXPECT_TRUE(read_table(Table::Exercises,
                         "exercise_id,exercise_start,exercise_end,activity_name,tracker_total_distance_mm,"
                         "manually_logged_total_distance_mm,tracker_total_calories,tracker_avg_heart_rate\n"
                         "11,2024-05-01 07:00:00+0200,2024-05-01 07:45:00+0200,Run,0,5210000,410,151\n"
                         "12,2024-05-01 08:00:00+0000,,,,,,\n"
                         "13,2024-05-01 08:00:00+0000,2024-05-01 07:00:00+0000,Walk,,,-5,nan\n"
                         ",2024-05-01 bad,,Swim,,,,\n",
                         got));
  // The last row has neither an id nor a readable start, so it is dropped; the others stay even
  // with most fields empty.
  ASSERT_EQ(got.workouts.size(), 3u);
  const auto& run = got.workouts[0];
  // 07:00 at +02:00 is 05:00 UTC.
  EXPECT_EQ(run.start->time_since_epoch().count(), 1714539600);
  EXPECT_EQ(run.kind, "Run");
  EXPECT_EQ(run.duration_s, 2700);
  EXPECT_EQ(run.distance_m, 5210);
  EXPECT_EQ(run.energy_kcal, 410);
  EXPECT_EQ(run.average_heart_rate, 151);
  EXPECT_EQ(run.id, "fitbit 11");
  EXPECT_EQ(got.workouts[1].kind, "Exercise");
  // There is no end time here, and in the next workout the end lies before the start, so neither
  // has a duration.
  EXPECT_FALSE(got.workouts[1].duration_s);
  EXPECT_FALSE(got.workouts[2].duration_s);
  EXPECT_FALSE(got.workouts[2].energy_kcal);
  EXPECT_FALSE(got.workouts[2].average_heart_rate);
}

TEST(FitbitOlder, RepeatedLogsCountOnceAndNumbers) {
  ScopedZone zone("UTC0");
  Gathered got;
  // Read twice below, as when two files repeat a log; the logId makes it count once. The third
  // entry's date is not in the year-first form expected for sleep, so its 10 minutes are left out.
  const auto sleep = json::parse(R"([{"logId": 1, "dateOfSleep": "2024-05-01", "minutesAsleep": 420},
                                     {"logId": 2, "dateOfSleep": "2024-05-01", "minutesAsleep": "30"},
                                     {"logId": 3, "dateOfSleep": "05/01/24", "minutesAsleep": 10}, 7])");
  read_older(Older::Sleep, sleep, got);
  read_older(Older::Sleep, sleep, got);
  // The duration is in milliseconds. The second log has no unit, so its 3 is read as kilometres,
  // and it is kept although its start can't be read.
  const auto exercise = json::parse(R"([{"logId": 9, "activityName": "Walk", "startTime": "05/01/24 07:00:00",
                                         "duration": 1800000, "distance": 2, "distanceUnit": "Mile",
                                         "calories": "200", "averageHeartRate": 110},
                                        {"logId": "a", "startTime": "nonsense", "distance": 3}])");
  read_older(Older::Exercises, exercise, got);
  read_older(Older::Exercises, exercise, got);
  read_older(Older::Steps, json::parse(R"([{"dateTime": "05/01/24 10:00:00", "value": "120"},
                                           {"dateTime": "05/01/24 11:00:00", "value": 30}, {},
                                           {"dateTime": "2024-05-01", "value": 5}])"),
             got);
  read_older(Older::HeartRate, json::parse(R"([{"dateTime": "05/01/24 10:00:00", "value": {"bpm": 64}},
                                               {"dateTime": "05/01/24 10:01:00", "value": {"bpm": 0}}])"),
             got);
  read_older(Older::RestingHeartRate, json::parse(R"([{"value": {"date": "05/01/24", "value": 58.5}},
                                                      {"value": {"date": "05/02/24", "value": null}}])"),
             got);
  // A single object instead of a list is ignored, so the 999 must not show in the day's steps.
  read_older(Older::Steps, json::parse(R"({"dateTime": "05/01/24 10:00:00", "value": 999})"), got);

  ASSERT_EQ(got.workouts.size(), 2u);
  EXPECT_EQ(got.workouts[0].id, "fitbit 9");
  EXPECT_EQ(got.workouts[0].duration_s, 1800);
  // Two miles of 1609.344 m.
  EXPECT_DOUBLE_EQ(*got.workouts[0].distance_m, 3218.688);
  EXPECT_FALSE(got.workouts[0].energy_kcal);  // a number written as a string doesn't count here
  EXPECT_EQ(got.workouts[0].average_heart_rate, 110);
  EXPECT_EQ(got.workouts[1].id, "fitbit a");
  EXPECT_FALSE(got.workouts[1].start);
  EXPECT_EQ(got.workouts[1].distance_m, 3000);
  const auto days = days_until(std::move(got), kToday);
  // The null resting rate on 2 May makes no day of its own.
  ASSERT_EQ(days.size(), 1u);
  const auto& day = days.at(date(2024, 5, 1));
  // 420 + 30: here a number written as a string does count.
  EXPECT_EQ(day.sleep_min, 450);
  // 120 + 30; the entry dated 2024-05-01 is left out, as steps want the month/day/year form.
  EXPECT_EQ(day.steps, 150);
  EXPECT_EQ(day.heart_rate_count, 1u);
  EXPECT_EQ(day.resting_heart_rate, 58.5);
}

}  // namespace
}  // namespace pemrik_core::testing
