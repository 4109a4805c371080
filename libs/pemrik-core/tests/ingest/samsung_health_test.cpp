/*
 * Checks the path from Samsung Health export files to daily totals: read_file adds the usable rows
 * of each table to one Gathered, and days_of turns that into a map keyed by day. Several tables
 * share a Gathered, so it is moved away only after the last read. Workouts are looked at in the
 * Gathered itself. Tests whose days depend on the computer's time zone fix it with ScopedZone.
 */
#include "pemrik_core/ingest/samsung_health.hpp"

#include "fixture.hpp"

#include <string>

namespace pemrik_core::testing {
namespace {

using namespace ingest::samsung_health;
using std::chrono::year_month_day;

constexpr year_month_day date(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

TEST(SamsungFiles, TypesAndAccounts) {
  // A name needs the lower-case prefix, then a part of digits only, then .csv; the digits and the
  // extension are cut off to leave the type.
  const std::pair<const char*, std::optional<std::string>> types[] = {
      {"com.samsung.shealth.sleep.20240301123456.csv", "com.samsung.shealth.sleep"},
      {"com.samsung.health.water_intake.1.csv", "com.samsung.health.water_intake"},
      {"com.samsung.shealth.sleep.csv", std::nullopt},
      {"com.samsung.shealth.sleep.2024a.csv", std::nullopt},
      {"com.samsung.1.csv", std::nullopt},  // a type shorter than 12 bytes
      {"Com.Samsung.shealth.sleep.1.csv", std::nullopt},
      {"com.samsung.shealth.sleep.1.json", std::nullopt},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(data_type(name), type) << name;
  // The account stands between the folder's prefix and its last underscore, so al_ex keeps its own
  // underscore. Digits or nothing may follow, but 2024x is refused, and so is an empty account.
  const std::pair<const char*, std::optional<std::string>> accounts[] = {
      {"Samsung Health/samsunghealth_alex_20240301123456/com.samsung.shealth.sleep.1.csv", "alex"},
      {"samsunghealth_al_ex_2024/x.csv", "al_ex"},
      {"samsunghealth_bo_/x.csv", "bo"},
      {"samsunghealth__20240301/x.csv", std::nullopt},
      {"samsunghealth_bo_2024x/x.csv", std::nullopt},
      {"samsunghealth_bo/x.csv", std::nullopt},
      {"com.samsung.shealth.sleep.1.csv", std::nullopt},
  };
  for (const auto& [name, account] : accounts) EXPECT_EQ(account_in(name), account) << name;
}

TEST(SamsungFiles, LocalDayByTheWrittenOffset) {
  ScopedZone zone("EST5");
  // 03:00 UTC on 2 March: 1 March on this computer.
  const auto time = std::chrono::sys_days(date(2024, 3, 2)) + std::chrono::hours(3);
  // A readable offset decides the day: at -0330 the time is 23:30 on 1 March, at -02 it is 01:00
  // on 2 March. Forms such as UTC+9 or UTC+2400 fall back to the computer's zone, where it is
  // 22:00 on 1 March.
  const std::pair<std::optional<std::string_view>, year_month_day> cases[] = {
      {"UTC+0900", date(2024, 3, 2)},      {" UTC-1000 ", date(2024, 3, 1)}, {"UTC+05", date(2024, 3, 2)},
      {"UTC-02", date(2024, 3, 2)},        {"UTC-0330", date(2024, 3, 1)},   {"UTC+2400", date(2024, 3, 1)},
      {"UTC", date(2024, 3, 1)},           {"GMT+0900", date(2024, 3, 1)},   {"UTC+9", date(2024, 3, 1)},
      {"UTC\u22120900", date(2024, 3, 1)}, {"UTC+09\u00e9", date(2024, 3, 1)},
      {"UTC+093\u00e9", date(2024, 3, 2)}, {std::nullopt, date(2024, 3, 1)},
  };
  for (const auto& [offset, day] : cases) EXPECT_EQ(local_day(time, offset), day) << offset.value_or("none");
}

TEST(SamsungTables, StepsSleepHeartRateAndWeight) {
  ScopedZone zone("UTC0");
  Gathered got;
  const std::string steps_header =
      "com.samsung.shealth.tracker.pedometer_day_summary,6313001,3\n"
      "create_time,day_time,step_count,distance,calorie,deviceuuid\n";
  // 1 March: two devices and no combined row. 2 March: the combined row stands.
  EXPECT_TRUE(read_file(Kind::Steps,
                        steps_header +
                            "x,1709251200000,8000,6000.5,300,phone\nx,2024-03-01,10000,7000,250,watch\n"
                            "x,2024-03-01 00:00:00.000,9000,,,watch\nx,,99999,,,watch\nx,2024-3-1,99999,,,watch\n"
                            "x,2024-03-02,8000,,,phone\nx,2024-03-02,10000,,,watch\nx,2024-03-02,9500,7100,410,VfS0qUERdZ\n",
                        got));
  // The prefixed end time wins over the plain end_time column; taking 9 March from there would add
  // a third day. The row without an end adds nothing.
  EXPECT_TRUE(read_file(Kind::Sleep,
                        "com.samsung.shealth.sleep,6.1,1\n"
                        "sleep_duration,com.samsung.health.sleep.start_time,com.samsung.health.sleep.end_time,"
                        "com.samsung.health.sleep.time_offset,end_time\n"
                        ",2024-03-01 23:00:00.000,2024-03-02 06:30:00.000,UTC+0000,2024-03-09 00:00:00\n"
                        ",2024-03-02 23:00:00.000,2024-03-02 22:00:00.000,UTC+0000,\n"
                        "30,,2024-03-02 13:00:00,UTC+0000,\n,2024-03-02 12:00:00,,UTC+0000,\n",
                        got));
  // This table starts with its header, without the line naming the type that opens the two above.
  // Readings of 0 and nan are dropped from both the sum and the count.
  EXPECT_TRUE(read_file(Kind::HeartRate,
                        "com.samsung.health.heart_rate.start_time,com.samsung.health.heart_rate.heart_rate,"
                        "com.samsung.health.heart_rate.time_offset\n"
                        "2024-03-02 08:00:00,60,UTC+0100\n2024-03-02 09:00:00,70,UTC+0100\n2024-03-02 10:00:00,0,UTC+0100\n"
                        "2024-03-02 10:00:00,nan,UTC+0100\n",
                        got));
  EXPECT_TRUE(read_file(Kind::Weight,
                        "start_time,weight,time_offset\n2024-03-02 07:00:00,70.2,UTC+0100\n2024-03-02 20:00:00,70.0,UTC+0100\n"
                        "2024-03-02 21:00:00,0,UTC+0100\n",
                        got));
  // Without the needed columns a table is refused, and the totals below still hold what the
  // earlier tables gave.
  EXPECT_FALSE(read_file(Kind::Weight, "when,kg\n2024-03-02 07:00:00,70.2\n", got));

  const auto days = days_of(std::move(got));
  ASSERT_EQ(days.size(), 2u);
  const auto& first = days.at(date(2024, 3, 1));
  // The devices aren't added up. Each figure is the day's highest on its own: steps and distance
  // from the watch, the 300 kcal from the phone.
  EXPECT_EQ(first.steps, 10000);
  EXPECT_EQ(first.distance_m, 7000);
  EXPECT_EQ(first.active_kcal, 300);
  const auto& second = days.at(date(2024, 3, 2));
  // 9500 and not the watch's 10000: the combined row replaces the device rows even when it is
  // lower.
  EXPECT_EQ(second.steps, 9500);
  EXPECT_EQ(second.active_kcal, 410);
  // Sleep is filed under the day it ends, so the night begun at 23:00 on 1 March counts here in
  // full.
  EXPECT_EQ(second.sleep_min, 480);  // 450 without a duration, 30 with one, 0 for an end before its start
  EXPECT_EQ(second.heart_rate_count, 2u);
  EXPECT_EQ(second.heart_rate_sum, 130);
  // The later of the day's two weights stands, and the 0 after it is ignored.
  EXPECT_EQ(second.weight_kg, 70.0);
}

TEST(SamsungTables, Exercises) {
  Gathered got;
  EXPECT_TRUE(read_file(Kind::Exercise,
                        "com.samsung.health.exercise.start_time,com.samsung.health.exercise.exercise_type,title,"
                        "com.samsung.health.exercise.exercise_custom_type,com.samsung.health.exercise.duration,"
                        "com.samsung.health.exercise.distance,com.samsung.health.exercise.calorie,total_calorie,"
                        "com.samsung.health.exercise.datauuid,com.samsung.health.exercise.mean_heart_rate\n"
                        "2024-03-02 07:00:00.000,1002,Morning jog,,1800000,5000,0,250,u1,140\n"
                        "2024-03-02 08:00:00,0,,,,,,-20,,\n"
                        "2024-03-02 09:00:00,9999,,Yoga,nan,,,,,\n"
                        "2024-03-02 10:00:00,+11007,,,,,,,,\n"
                        "later,1001,,,,,,,,\n",
                        got));
  // Five rows, four workouts: the one starting at "later" has no readable time and is left out.
  ASSERT_EQ(got.workouts.size(), 4u);
  const auto& jog = got.workouts[0];
  EXPECT_EQ(jog.kind, "Running");
  EXPECT_EQ(jog.name, "Morning jog");
  EXPECT_EQ(jog.duration_s, 1800);
  EXPECT_EQ(jog.distance_m, 5000);
  // A calorie of 0 counts as missing, so total_calorie is taken.
  EXPECT_EQ(jog.energy_kcal, 250);
  EXPECT_EQ(jog.average_heart_rate, 140);
  EXPECT_EQ(jog.id, "u1");
  EXPECT_EQ(jog.start->time_since_epoch().count(), 1709362800);
  EXPECT_EQ(got.workouts[1].kind, "Exercise");
  EXPECT_FALSE(got.workouts[1].name);
  EXPECT_EQ(got.workouts[1].energy_kcal, -20);  // the writer shows only positive values
  // With type 9999 and no title, the custom type serves as both kind and name.
  EXPECT_EQ(got.workouts[2].kind, "Yoga");
  EXPECT_EQ(got.workouts[2].name, "Yoga");
  EXPECT_FALSE(got.workouts[2].duration_s);
  // The plus sign in +11007 doesn't stop the number from being read.
  EXPECT_EQ(got.workouts[3].kind, "Cycling");
}

}  // namespace
}  // namespace pemrik_core::testing
