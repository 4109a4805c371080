/*
 * Builds small Apple Health exports as strings and checks what is read from them: totals by day, a
 * list of workouts, or one error sentence. A body is wrapped in a header, read, and compared with
 * sums worked out by hand. The one-thread read is the yardstick: the last test holds the read in
 * parts and the read through an archive against it, while another feeds a Reading piece by piece
 * up to its limit.
 */
#include "pemrik_core/ingest/apple_health.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace pemrik_core::ingest::apple_health {
namespace {

using std::chrono::year_month_day;
using namespace std::chrono_literals;

constexpr year_month_day kDay{std::chrono::year(2024), std::chrono::March, std::chrono::day(7)};
constexpr year_month_day kNext{std::chrono::year(2024), std::chrono::March, std::chrono::day(8)};

std::string exported(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE HealthData [\n<!ELEMENT HealthData (Record*)>\n<!ATTLIST Record type CDATA #REQUIRED>\n]>\n"
         "<HealthData locale=\"en_US\">\n" +
         std::string(body) + "\n</HealthData>\n";
}

// Values go in as they stand, without XML escaping, so they must already be valid inside an
// attribute.
std::string record(std::string_view type, std::string_view value, std::string_view source = "Watch",
                   std::string_view start = "2024-03-07 08:00:00 +0100", std::string_view end = "2024-03-07 08:10:00 +0100",
                   std::string_view unit = "") {
  return fmt::format("<Record type=\"{}\" sourceName=\"{}\" unit=\"{}\" startDate=\"{}\" endDate=\"{}\" value=\"{}\"/>\n",
                     type, source, unit, start, end, value);
}

Totals read_ok(std::string_view body) {
  auto totals = read(exported(body));
  // EXPECT doesn't end the test: a failed read prints its message and the caller goes on with
  // empty totals, where at() on a day throws.
  EXPECT_TRUE(totals) << (totals ? "" : totals.error().message());
  return totals ? std::move(*totals) : Totals{};
}

TEST(AppleHealthRead, EachSourceAddsUpAndTheLargestSourceStands) {
  std::string body;
  // Sums are kept apart by source, so a walk counted by both phone and watch isn't added twice:
  // Phone has 3 × 2000 = 6000, Watch 2 × 4500 = 9000, and 9000 stands.
  for (int i = 0; i < 3; ++i) body += record("HKQuantityTypeIdentifierStepCount", "2000", "Phone");
  for (int i = 0; i < 2; ++i) body += record("HKQuantityTypeIdentifierStepCount", "4500", "Watch");
  // 45 minutes in the day's summary, 50 in exercise records: the records stand.
  body += "<ActivitySummary dateComponents=\"2024-03-07\" appleExerciseTime=\"45\"/>\n";
  body += record("HKQuantityTypeIdentifierAppleExerciseTime", "30");
  body += record("HKQuantityTypeIdentifierAppleExerciseTime", "20");
  // A summary closed by an end tag is not one.
  body += "<ActivitySummary dateComponents=\"2024-03-08\" appleExerciseTime=\"90\"></ActivitySummary>\n";
  // 2 mi × 1609.344 = 3218.688 m.
  body += record("HKQuantityTypeIdentifierDistanceWalkingRunning", "2", "Watch", "2024-03-07 08:00:00 +0100",
                 "2024-03-07 08:10:00 +0100", "mi");
  // 4184 kJ / 4.184 = 1000 kcal.
  body += record("HKQuantityTypeIdentifierActiveEnergyBurned", "4184", "Watch", "2024-03-07 08:00:00 +0100",
                 "2024-03-07 08:10:00 +0100", "kJ");
  // Heart rate keeps a sum and a count across sources, 60 + 70 = 130 over 2. The 0 and the nan
  // enter neither, as either would spoil an average made from them.
  body += record("HKQuantityTypeIdentifierHeartRate", "60", "Phone");
  body += record("HKQuantityTypeIdentifierHeartRate", "70", "Watch");
  body += record("HKQuantityTypeIdentifierHeartRate", "0", "Watch");
  body += record("HKQuantityTypeIdentifierHeartRate", "nan", "Watch");
  // 150 lb × 0.45359237 = 68.0388555 kg.
  body += record("HKQuantityTypeIdentifierBodyMass", "150", "Scale", "2024-03-07 08:00:00 +0100",
                 "2024-03-07 08:00:00 +0100", "lb");
  // Its day is the date written in its own offset, not the UTC one.
  body += record("HKQuantityTypeIdentifierRestingHeartRate", "52", "Watch", "2024-03-07 00:30:00 +0100",
                 "2024-03-07 00:30:00 +0100");
  const auto totals = read_ok(body);
  ASSERT_EQ(totals.days.size(), 1u);
  const auto& day = totals.days.at(kDay);
  EXPECT_EQ(day.steps, 9000);
  EXPECT_EQ(day.exercise_min, 50);
  EXPECT_DOUBLE_EQ(day.distance_m, 3218.688);
  EXPECT_DOUBLE_EQ(day.active_kcal, 1000);
  EXPECT_EQ(day.heart_rate_count, 2u);
  EXPECT_EQ(day.heart_rate_sum, 130);
  EXPECT_DOUBLE_EQ(*day.weight_kg, 68.0388555);
  // Taken in UTC, 00:30 +0100 would be 23:30 on 6 March and open a second day.
  EXPECT_EQ(day.resting_heart_rate, 52);
  // Record elements count even when their value is dropped, as with the 0 and nan heart rates; the
  // summaries don't.
  EXPECT_EQ(totals.records, 15u);
}

TEST(AppleHealthRead, SleepIsTheUnionOfTheNightsAsleepSamples) {
  const std::string asleep = "HKCategoryValueSleepAnalysisAsleepCore";
  const std::string sleep = "HKCategoryTypeIdentifierSleepAnalysis";
  std::string body;
  // A night belongs to the day it ends on: 23:30 to 07:00 is 450 minutes under 7 March, and 6
  // March gets no entry. The nap below adds 30.
  body += record(sleep, asleep, "Watch", "2024-03-06 23:30:00 +0100", "2024-03-07 07:00:00 +0100");
  // The phone's copy of the same night, and a stage inside it: nothing more.
  body += record(sleep, "HKCategoryValueSleepAnalysisAsleepUnspecified", "Phone", "2024-03-06 23:30:00 +0100",
                 "2024-03-07 07:00:00 +0100");
  body += record(sleep, "HKCategoryValueSleepAnalysisAsleepDeep", "Watch", "2024-03-07 01:00:00 +0100",
                 "2024-03-07 02:00:00 +0100");
  // Time in bed isn't sleep; if it counted, the night would grow from 450 to 600 minutes.
  body += record(sleep, "HKCategoryValueSleepAnalysisInBed", "Watch", "2024-03-06 22:00:00 +0100",
                 "2024-03-07 08:00:00 +0100");
  // A nap of the same source apart from the night adds up; one ending before it starts adds nothing.
  body += record(sleep, asleep, "Watch", "2024-03-07 13:00:00 +0100", "2024-03-07 13:30:00 +0100");
  body += record(sleep, asleep, "Watch", "2024-03-07 15:00:00 +0100", "2024-03-07 14:00:00 +0100");
  const auto totals = read_ok(body);
  ASSERT_EQ(totals.days.size(), 1u);
  EXPECT_EQ(totals.days.at(kDay).sleep_min, 480);
}

TEST(AppleHealthRead, RecordsOutsideTheDaysAreIgnored) {
  std::string body;
  body += record("HKQuantityTypeIdentifierStepCount", "100", "Phone", "1970-01-01 00:00:00 +0000",
                 "1970-01-01 00:01:00 +0000");
  // Records inside a Correlation or a Workout aren't counted, so these 200 steps and the 300 below
  // leave no day behind.
  body += "<Correlation type=\"HKCorrelationTypeIdentifierFood\">\n" + record("HKQuantityTypeIdentifierStepCount", "200") +
          "</Correlation>\n";
  body += "<Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" startDate=\"2024-03-07 07:00:00 +0100\" "
          "totalDistance=\"5\" duration=\"30\">\n" +
          record("HKQuantityTypeIdentifierStepCount", "300") +
          "<WorkoutStatistics type=\"HKQuantityTypeIdentifierDistanceWalkingRunning\" sum=\"9\" unit=\"km\"/>\n"
          "<WorkoutStatistics type=\"HKQuantityTypeIdentifierActiveEnergyBurned\" sum=\"300\" unit=\"kcal\"/>\n"
          "<WorkoutStatistics type=\"HKQuantityTypeIdentifierHeartRate\" average=\"151\"/>\n</Workout>\n";
  // An unreadable start date drops the record, and the next one, which has no end date, goes too;
  // the read itself still succeeds.
  body += record("HKQuantityTypeIdentifierStepCount", "400", "Phone", "2024-03-07 bad", "2024-03-07 08:00:00 +0100");
  body += "<Record type=\"HKQuantityTypeIdentifierStepCount\" startDate=\"2024-03-07 08:00:00 +0100\" value=\"500\"/>\n";
  const auto totals = read_ok(body);
  EXPECT_TRUE(totals.days.empty());
  EXPECT_EQ(totals.records, 0u);
  ASSERT_EQ(totals.workouts.size(), 1u);
  const auto& run = totals.workouts[0];
  EXPECT_EQ(run.kind, "Running");
  // The id is the start in Unix seconds and the raw type: 07:00 +0100 is 06:00 UTC, or 1709791200.
  EXPECT_EQ(run.id, "1709791200|HKWorkoutActivityTypeRunning");
  // Without units, distance is taken as km and duration as minutes: 5 gives 5000 m and 30 gives
  // 1800 s.
  EXPECT_EQ(run.distance_m, 5000);  // the element's own distance, not the statistic's
  EXPECT_EQ(run.duration_s, 1800);
  EXPECT_EQ(run.energy_kcal, 300);
  EXPECT_EQ(run.average_heart_rate, 151);
}

TEST(AppleHealthRead, WorkoutsEmptyOrOpenAndTheirUnits) {
  const auto totals = read_ok(
      "<Workout workoutActivityType=\"HKWorkoutActivityTypeCycling\" startDate=\"2024-03-07 07:00:00 +0100\" "
      "totalDistance=\"5\" totalDistanceUnit=\"mi\" duration=\"1.5\" durationUnit=\"hr\" totalEnergyBurned=\"500000\" "
      "totalEnergyBurnedUnit=\"cal\"/>\n"
      "<Workout startDate=\"2024-03-08 07:00:00 +0000\" duration=\"90\" durationUnit=\"s\">\n"
      "<WorkoutStatistics type=\"HKQuantityTypeIdentifierDistanceCycling\" sum=\"12\" unit=\"km\"/>\n"
      "<Workout workoutActivityType=\"HKWorkoutActivityTypeYoga\" startDate=\"garbage\"/>\n"
      "<WorkoutStatistics type=\"HKQuantityTypeIdentifierDistanceSwimming\" sum=\"1\" unit=\"km\"/>\n"
      "</Workout>\n");
  ASSERT_EQ(totals.workouts.size(), 3u);
  EXPECT_EQ(totals.workouts[0].kind, "Cycling");
  // 5 mi × 1609.344 = 8046.72 m, 1.5 h × 3600 = 5400 s, and 500000 cal / 1000 = 500 kcal.
  EXPECT_DOUBLE_EQ(*totals.workouts[0].distance_m, 8046.72);
  EXPECT_EQ(totals.workouts[0].duration_s, 5400);
  EXPECT_EQ(totals.workouts[0].energy_kcal, 500);
  // An empty workout inside an open one leaves the open one open.
  EXPECT_EQ(totals.workouts[1].kind, "Yoga");
  // An unreadable start keeps the workout in the list but leaves it without an id, which is built
  // from the start.
  EXPECT_FALSE(totals.workouts[1].start);
  EXPECT_FALSE(totals.workouts[1].id);
  // The open workout is added at its end tag, hence after the one nested in it. Without a type its
  // kind falls back to Workout and its id ends at the bar.
  EXPECT_EQ(totals.workouts[2].kind, "Workout");
  // The first distance stands: the later 1 km neither replaces the 12 km nor adds to it.
  EXPECT_EQ(totals.workouts[2].distance_m, 12000);
  EXPECT_EQ(totals.workouts[2].duration_s, 90);
  EXPECT_EQ(totals.workouts[2].id, "1709881200|");
}

TEST(AppleHealthRead, UnreadableFilesGiveOneSentence) {
  const auto bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE HealthData [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
      "]>\n<HealthData>\n<Record type=\"&f;\"/>\n</HealthData>\n";
  const struct {
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {exported(record("HKQuantityTypeIdentifierStepCount", "1")).substr(0, 300),
       "export.xml can't be read: unclosed token at line 7"},
      {exported("<Record type=\"a\" type=\"b\"/>"), "export.xml can't be read: duplicate attribute at line 7"},
      {exported("<Record type=a/>"), "export.xml can't be read: not well-formed (invalid token) at line 7"},
      {exported("<Record type=\"&outside;\"/>"), "export.xml can't be read: undefined entity at line 7"},
      {bomb, "export.xml can't be read: limit on input amplification factor (from DTD and entities) breached at line 11"},
  };
  for (const auto& c : cases) {
    const auto totals = read(c.bytes);
    ASSERT_FALSE(totals) << c.sentence;
    EXPECT_EQ(totals.error().message(), c.sentence);
  }
}

TEST(AppleHealthRead, ALongStretchWithoutATagEndsTheRead) {
  Reading reading;
  ASSERT_TRUE(reading.feed("<HealthData>", false));
  const std::string text(1024 * 1024, 'a');
  Status fed;
  int pieces = 0;
  // Pieces 1 to 64 make exactly 64 MiB and pass; the 65th goes over. The bound of 80 ends the loop
  // should the limit not strike.
  for (; pieces < 80 && fed; ++pieces) fed = reading.feed(text, false);
  ASSERT_FALSE(fed);
  EXPECT_EQ(pieces, 65);
  EXPECT_EQ(fed.error().message(), "export.xml can't be read: 64 MiB went by without a tag at line 1");
  EXPECT_FALSE(reading.feed("</HealthData>", true));  // the first error stays
}

// Cut before every top-level line, a file reads in parts exactly as on one thread, or gives
// nothing and goes back to one thread, whose result or error stands.
TEST(AppleHealthParts, TheyGiveTheOneThreadReadOrNothing) {
  const auto steps = [](std::string_view value, std::string_view source = "Watch") {
    return record("HKQuantityTypeIdentifierStepCount", value, source);
  };
  const auto metres = [](std::string_view value) {
    return record("HKQuantityTypeIdentifierDistanceWalkingRunning", value, "Watch", "2024-03-07 08:00:00 +0100",
                  "2024-03-07 08:10:00 +0100", "m");
  };
  const auto single = [](std::string_view type, std::string_view value) {
    return " " + record(type, value, "Scale", "2024-03-07 09:00:00 +0100", "2024-03-07 09:00:00 +0100");
  };
  const std::string sleep = "HKCategoryTypeIdentifierSleepAnalysis";
  // Sums follow document order (0.1 then 0.2 + 0.3 written on one line, so always in one
  // part), the last weight and resting rate stand, workouts keep their order.
  const std::string whole =
      steps("6000", "Phone") + metres("0.1") + metres("0.2").substr(0, metres("0.2").size() - 1) + metres("0.3") +
      single("HKQuantityTypeIdentifierBodyMass", "70") + single("HKQuantityTypeIdentifierRestingHeartRate", "50") +
      "<Correlation type=\"HKCorrelationTypeIdentifierFood\">\n  " + steps("100") + "</Correlation>\n" +
      " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" startDate=\"2024-03-07 07:00:00 +0100\">\n"
      "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierHeartRate\" average=\"151\"/>\n </Workout>\n" +
      "<ActivitySummary dateComponents=\"2024-03-07\" appleExerciseTime=\"45\"/>\n" +
      record("HKQuantityTypeIdentifierAppleExerciseTime", "30", "Activity") +
      record(sleep, "HKCategoryValueSleepAnalysisAsleepCore", "Watch", "2024-03-06 23:30:00 +0100",
             "2024-03-07 07:00:00 +0100") +
      "<Workout workoutActivityType=\"HKWorkoutActivityTypeYoga\" startDate=\"2024-03-07 18:00:00 +0100\"/>\n" +
      steps("4500") + steps("4500") + single("HKQuantityTypeIdentifierBodyMass", "71") +
      single("HKQuantityTypeIdentifierRestingHeartRate", "52");
  // In several cases a line that begins like a top-level record lies inside a comment, CDATA or
  // another element. A part starting there would count it, so the read in parts must give nothing.
  const struct {
    const char* name;
    std::string bytes;
    bool in_parts;
  } cases[] = {
      {"cut between top-level elements", exported(whole), true},
      {"a cut in a comment", exported(steps("1") + "<!-- earlier:\n" + steps("2") + "-->\n" + steps("3")), false},
      {"a cut in CDATA", exported("<Note><![CDATA[\n" + steps("2") + "]]></Note>\n" + steps("3")), false},
      {"a cut in a nested element", exported("<Correlation type=\"x\">\n" + steps("2") + "</Correlation>\n"), false},
      {"a cut in a processing instruction", exported("<?note\n" + steps("2") + "?>\n" + steps("3")), false},
      {"a cut in an attribute value", exported("<Record type=\"a\n" + steps("2") + "\"/>\n"), false},
      {"a damaged file", exported(steps("1") + steps("2") + "<Record type=\"x\"></Recor>\n" + steps("3")), false},
      {"a cut file", exported(whole).substr(0, exported(whole).size() / 2), false},
      {"another root", "<Export>\n" + steps("1") + steps("2") + "</Export>\n", false},
      {"a declared entity", "<!DOCTYPE HealthData [<!ENTITY w \"Watch\">]>\n<HealthData>\n" + steps("1") + steps("2") +
                                "</HealthData>\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = read(c.bytes);
    // The part size of 1 makes even these short files split.
    const auto parts = read_in_parts(c.bytes, Split{.workers = 2, .part = 1, .most = 1024 * 1024});
    ASSERT_EQ(parts.has_value(), c.in_parts);
    if (parts) {
      ASSERT_TRUE(one) << one.error().message();
      EXPECT_EQ(*parts, *one);
    }
    // Through an archive the result or the sentence is always the one-thread read's.
    pemrik_core::testing::TempFolder folder("pemrik-health-parts");
    pemrik_core::testing::write_file(folder.path() / "export.xml", c.bytes);
    auto archive = filing::archive::Archive::open(folder.path());
    ASSERT_TRUE(archive);
    const auto through = read(*archive, "export.xml", Split{.workers = 2, .part = 1});
    ASSERT_EQ(through.has_value(), one.has_value());
    // The sentence holds a line number, so it must be counted from the top of the file and not
    // from the start of a part.
    if (one) EXPECT_EQ(*through, *one);
    else EXPECT_EQ(through.error().message(), one.error().message());
  }
  const auto totals = read_ok(whole);
  const auto& day = totals.days.at(kDay);
  // Doubles depend on the order of adding: (0.1 + 0.2) + 0.3 is 0.6000000000000001, but 0.1 + (0.2
  // + 0.3) is 0.6. A part that handed over its subtotal of 0.5 would fail this exact comparison.
  EXPECT_EQ(day.distance_m, 0.1 + 0.2 + 0.3);
  // Watch's 4500 + 4500 beats Phone's 6000 from the top of the file, so parts must be merged by
  // source before the largest is chosen.
  EXPECT_EQ(day.steps, 9000);
  // Both weights and both resting rates carry the same time, so document order decides: the last
  // one stands.
  EXPECT_EQ(day.weight_kg, 71);
  EXPECT_EQ(day.resting_heart_rate, 52);
  // The record's source is Activity, and its 30 minutes join the summary's. In the first test the
  // records came from Watch, whose 50 stood apart from the summary's 45 and won.
  EXPECT_EQ(day.exercise_min, 75);  // the summary's 45, then the record's 30 added
  EXPECT_EQ(day.sleep_min, 450);
  ASSERT_EQ(totals.workouts.size(), 2u);
  EXPECT_EQ(totals.workouts[0].average_heart_rate, 151);
  EXPECT_EQ(totals.workouts[1].kind, "Yoga");
}

}  // namespace
}  // namespace pemrik_core::ingest::apple_health
