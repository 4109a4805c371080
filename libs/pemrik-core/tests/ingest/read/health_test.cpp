/*
 * Checks how health figures from several sources become lines of text and then monthly documents
 * for days and workouts. BySource collects a Day per date and source and merges them into one Day
 * per date; day_line() and workout_line() render the results, and write() files them in two
 * ledgers. Absent values are kept apart from zero throughout, since an absent one leaves its part
 * out of the line.
 */
#include "pemrik_core/ingest/read/health.hpp"

#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"

#include "ingest/fixture.hpp"

#include <limits>
#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::health;
using std::chrono::year_month_day;

year_month_day date(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

TEST(HealthLines, DayPartsRoundingAndDurations) {
  struct Case {
    Day day;
    std::string line;
  };
  // A present value that rounds to nothing is still shown, so 0.4 steps gives "0 steps". Sleep is
  // rounded to whole minutes before it is split, so 59.6 becomes "1 h" and not "60 min". The
  // average heart rate is the sum over the count: 1300 / 20 = 65.
  const std::vector<Case> cases = {
      {Day{.weight_kg = 72.4}, "weight 72.4 kg"},
      {Day{}, ""},
      {Day{.steps = 0.4}, "**0 steps**"},
      {Day{.steps = 1'234'567.4}, "**1,234,567 steps**"},
      {Day{.sleep_min = 59}, "slept 59 min"},
      {Day{.sleep_min = 60}, "slept 1 h"},
      {Day{.sleep_min = 61}, "slept 1 h 1 min"},
      {Day{.sleep_min = 59.6}, "slept 1 h"},
      // Fixed decimals round half away from zero, not to the binary neighbour.
      {Day{.distance_m = 8250}, "8.3 km"},
      {Day{.steps = 12345,
           .distance_m = 8200,
           .active_kcal = 410.5,
           .exercise_min = 31,
           .floors = 7,
           .sleep_min = 450,
           .resting_heart_rate = 58.4,
           .heart_rate_sum = 1300,
           .heart_rate_count = 20,
           .weight_kg = 80},
       "**12,345 steps** \u00b7 8.2 km \u00b7 411 kcal active \u00b7 31 min exercise \u00b7 7 floors \u00b7 slept 7 h "
       "30 min"
       " \u00b7 resting heart rate 58 \u00b7 average heart rate 65 \u00b7 weight 80.0 kg"},
      // Out-of-range values saturate instead of wrapping.
      {Day{.steps = 1e300}, "**9,223,372,036,854,775,807 steps**"},
  };
  for (const auto& c : cases) EXPECT_EQ(day_line(c.day), c.line) << c.line;
  // Casting NaN or a value beyond the integer's range is undefined in C++, so rounded() has to
  // settle these cases before it converts.
  EXPECT_EQ(rounded(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(rounded(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(rounded(-2.5), -3);
}

TEST(HealthLines, WorkoutTitlesPartsAndKeys) {
  const auto at = utc(2024, 3, 7, 6, 30);
  struct Case {
    Workout workout;
    std::string line;
  };
  // The name is left out when it equals the kind apart from case and spacing. Asterisks are
  // dropped from the kind, as they would upset the bold markup around it. A duration of 20 seconds
  // still shows as "0 min", but a distance of 0 or a negative energy is left out.
  const std::vector<Case> cases = {
      {Workout{.start = at, .kind = "  Morning   Run ", .name = "morning run"}, "**Morning Run**"},
      {Workout{.start = at, .kind = "Morning Run", .name = " Lunch\n ride "}, "**Morning Run** \u00b7 Lunch ride"},
      {Workout{.start = at, .kind = ""}, "**Workout**"},
      {Workout{.start = at, .kind = "*Yoga*"}, "**Yoga**"},
      {Workout{.start = at, .kind = "Run", .duration_s = 90}, "**Run** \u00b7 2 min"},
      {Workout{.start = at, .kind = "Run", .duration_s = 20}, "**Run** \u00b7 0 min"},
      {Workout{.start = at,
               .kind = "Ride",
               .notes = "  windy  day",
               .duration_s = 5400,
               .distance_m = 40125,
               .energy_kcal = 900.4,
               .elevation_gain_m = 310.5,
               .average_heart_rate = 141.6},
       "**Ride** \u00b7 40.13 km \u00b7 1 h 30 min \u00b7 900 kcal \u00b7 311 m climbed \u00b7 average heart rate 142"
       " \u00b7 windy day"},
      {Workout{.start = at, .kind = "Run", .distance_m = 0, .energy_kcal = -5}, "**Run**"},
  };
  for (const auto& c : cases) EXPECT_EQ(workout_line(c.workout), c.line) << c.line;
  // Without an id the key is the start in UTC seconds, a bar and the kind, with its leading space
  // kept. An id replaces all of that, also untrimmed. Tidying either would change the keys, and
  // stored workouts would no longer be recognised.
  EXPECT_EQ(workout_key(Workout{.start = at, .kind = " Run"}), "1709793000| Run");
  EXPECT_EQ(workout_key(Workout{.start = at, .kind = "Run", .id = " a1"}), " a1");
}

TEST(HealthLines, ActivityNames) {
  // The type prefix is removed even when it occurs twice, and nothing is left if it stands alone.
  // Words are split at capitals, underscores and hyphens, but a run of capitals stays one word:
  // HIIT becomes "Hiit".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HKWorkoutActivityType", ""},
      {"", ""},
      {"HKWorkoutActivityTypeTraditionalStrengthTraining", "Traditional Strength Training"},
      {"HKWorkoutActivityTypeHighIntensityIntervalTrainingHIIT", "High Intensity Interval Training Hiit"},
      {"outdoor_run", "Outdoor Run"},
      {" HKWorkoutActivityTypeHKWorkoutActivityTypeSwimming ", "Swimming"},
      {"stair-climbing  x2", "Stair Climbing X2"},
      {"\u00e9lanRapide", "\u00c9lan Rapide"},
      // Full case mapping: a sharp s at the start of a word becomes two letters.
      {"\u00dfport", "SSport"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(activity_name(type), name) << type;
}

TEST(HealthNumbers, FiniteOrAbsent) {
  EXPECT_EQ(number(" 72.5 "), 72.5);
  EXPECT_EQ(number("-3"), -3);
  // Text that a lenient parser would accept in part or as a special value must give no number at
  // all: "5 kg" is not 5, and 1e400 does not become infinity.
  for (const char* unreadable : {"nan", "inf", "-inf", "1e400", "5 kg", "", "0x10"})
    EXPECT_FALSE(number(unreadable)) << unreadable;
}

TEST(HealthSources, MergeTakesTheLargestTotalPoolsHeartRateAndIsStable) {
  Days days;
  {
    BySource sources;
    sources.day(date(2024, 3, 7), "watch") =
        Day{.steps = 8000, .heart_rate_sum = 600, .heart_rate_count = 10, .weight_kg = 70};
    sources.day(date(2024, 3, 7), "phone") =
        Day{.steps = 10000, .heart_rate_sum = 700, .heart_rate_count = 10, .weight_kg = 71};
    // day() returns a reference to the same slot for the same date and source, so the two
    // additions make 60 minutes.
    sources.day(date(2024, 3, 8), "phone").sleep_min += 30;
    sources.day(date(2024, 3, 8), "phone").sleep_min += 30;
    std::move(sources).merge_into(days);
  }
  ASSERT_EQ(days.size(), 2u);
  // Steps from two devices overlap, so the larger total, 10,000, is taken and not the sum. Heart
  // rates are pooled: (600 + 700) / (10 + 10) = 65. Weight follows neither rule: the watch's 70
  // stays, though the phone has 71.
  EXPECT_EQ(day_line(days[date(2024, 3, 7)]), "**10,000 steps** \u00b7 average heart rate 65 \u00b7 weight 70.0 kg");
  EXPECT_EQ(day_line(days[date(2024, 3, 8)]), "slept 1 h");
}

class HealthWrite : public DriveTest {
protected:
  ScopedZone zone_{"UTC0"};
};

TEST_F(HealthWrite, WritesBothLedgersCountsKeysAndASecondRunChangesNothing) {
  Days days{{date(2024, 3, 7), Day{.steps = 6000}}, {date(2024, 3, 8), Day{}}};
  const std::vector<Workout> workouts = {
      Workout{.start = utc(2024, 3, 7, 7), .kind = "Run", .duration_s = 1800},
      Workout{.start = utc(2024, 3, 7, 7), .kind = "Run", .duration_s = 1800},
      Workout{.kind = "No start"},
  };
  auto folder = filing::source_folder(drive(), "persona", "fitbit", "me");
  ASSERT_TRUE(folder);
  filing::Report report;
  auto counts = write(drive(), *folder, "fitbit persona me", "Fitbit", days, workouts, report);
  ASSERT_TRUE(counts) << counts.error().message();
  // 8 March has no values and is not counted. The two runs have no id and share start and kind,
  // hence one key and one entry. The workout without a start has no month to go into and is not
  // filed.
  EXPECT_EQ(*counts, (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
  const auto day_doc = read_file(root() / "persona/fitbit/me/days/2024-03.md");
  EXPECT_NE(day_doc.find("**6,000 steps**"), std::string::npos) << day_doc;
  EXPECT_NE(day_doc.find("Daily activity"), std::string::npos) << day_doc;
  const auto workout_doc = read_file(root() / "persona/fitbit/me/workouts/2024-03.md");
  EXPECT_NE(workout_doc.find("**Run** \u00b7 30 min"), std::string::npos) << workout_doc;
  EXPECT_EQ(workout_doc.find("No start"), std::string::npos);

  const auto before = snapshot(root());
  filing::Report again;
  ASSERT_TRUE(write(drive(), *folder, "fitbit persona me", "Fitbit", days, workouts, again));
  EXPECT_EQ(snapshot(root()), before);

  // Nothing at all still goes through both ledgers and counts nothing.
  filing::Report empty;
  auto none = write(drive(), *folder, "fitbit persona me", "Fitbit", {}, {}, empty);
  ASSERT_TRUE(none);
  // Empty input removes nothing: what earlier runs filed stays in both ledgers.
  EXPECT_EQ(*none, (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(snapshot(root()), before);
}

}  // namespace
}  // namespace pemrik_core::testing
