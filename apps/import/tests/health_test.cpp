// The health imports end to end: the real pemrik-import driver reads the exports
// make_health_fixtures.py builds, files the "Daily activity" and "Workouts" ledgers, and
// changes nothing the second time; bad picks give their sentence and leave the drive as it was.
#include "driver.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& health_fixtures() {
  static const fs::path folder =
      fixtures_from((fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / "make_health_fixtures.py").string());
  return folder;
}

class HealthImports : public DriverTest {
protected:
  const fs::path& exports() const override { return health_fixtures(); }
  // Imports the fixture again and checks that no file changed, not even in time.
  void again_changes_nothing(const std::string& connector, const std::string& fixture, std::vector<std::string> more = {}) {
    const auto before = snapshot(root());
    const auto second = report(connector, fixture, std::move(more));
    EXPECT_EQ(second["added"], 0) << fixture;
    EXPECT_EQ(second["updated"], 0) << fixture;
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{}) << fixture;
  }
  // A pick that must fail with exactly this sentence and write nothing.
  void refused(const std::string& connector, const std::string& fixture, const std::string& sentence) {
    const auto before = snapshot(root());
    const auto done = import(connector, fixture);
    EXPECT_EQ(done.status, 1) << fixture;
    EXPECT_EQ(done.err, "pemrik: " + sentence + "\n") << fixture;
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{}) << fixture;
  }
  // The entry lines ("- ..." and "## ...") of a ledger month.
  std::vector<std::string> lines(const std::string& path) const {
    std::vector<std::string> out;
    const auto text = document(path);
    std::size_t at = 0;
    while (at < text.size()) {
      auto end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const auto line = text.substr(at, end - at);
      if (line.starts_with("- ") || line.starts_with("## ")) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
  // A drive made by a first import that must succeed, so that refusals have files to keep.
  void first(const std::string& connector, const std::string& fixture) { (void)report(connector, fixture); }
};

TEST_F(HealthImports, AppleHealthZipAndFolderGiveTheDaysAndWorkouts) {
  const auto done = report("apple-health", "export.zip");
  EXPECT_EQ(done["info"], json::array({"Read 2 days and 4 workouts."}));
  EXPECT_EQ(done["added"], 3);
  const std::string base = "personal/apple-health/me/";
  EXPECT_EQ(document(base + "days/2024-03.md"),
            "---\nservice: \"Apple Health\"\nmonth: \"2024-03\"\nentries: 2\n---\n\n# Daily activity \u2014 March 2024\n\n"
            "## Thursday 7 March\n\n"
            "- **9,000 steps** \u00b7 4.2 km \u00b7 400 kcal active \u00b7 50 min exercise \u00b7 3 floors \u00b7 "
            "slept 7 h 30 min \u00b7 resting heart rate 52 \u00b7 average heart rate 66 \u00b7 weight 68.0 kg\n\n"
            "## Friday 8 March\n\n- 30 min exercise\n");
  EXPECT_EQ(lines(base + "workouts/2024-03.md"),
            (std::vector<std::string>{
                "## Thursday 7 March",
                "- 06:45 \u00b7 **Running** \u00b7 5.00 km \u00b7 32 min \u00b7 310 kcal \u00b7 average heart rate 153",
                "## Saturday 9 March", "- 02:00 \u00b7 **Traditional Strength Training** \u00b7 1 h \u00b7 250 kcal"}));
  EXPECT_EQ(lines(base + "workouts/2024-11.md"),
            (std::vector<std::string>{"## Sunday 3 November", "- 08:30 \u00b7 **Walking** \u00b7 20 min",
                                      "- 09:30 \u00b7 **Walking** \u00b7 20 min"}));
  again_changes_nothing("apple-health", "export.zip");
  // The unzipped folder is the same export: nothing changes either.
  again_changes_nothing("apple-health", "apple-health-folder");
}

// A day ledger's month and a workout ledger's month are two files, however many days they
// hold: the days read are counted apart from them.
TEST_F(HealthImports, TheDaysReadAreCountedApartFromTheFilesWritten) {
  const auto step = [](int day) {
    return fmt::format(R"(<Record type="HKQuantityTypeIdentifierStepCount" sourceName="Watch" unit="count" )"
                       R"(startDate="2024-03-0{0} 08:00:00 +0100" endDate="2024-03-0{0} 08:10:00 +0100" value="1000"/>)",
                       day);
  };
  const std::string workout =
      R"(<Workout workoutActivityType="HKWorkoutActivityTypeRunning" duration="30" durationUnit="min" )"
      R"(startDate="2024-03-07 07:00:00 +0100" endDate="2024-03-07 07:30:00 +0100"/>)";
  const auto exported = [&](int days) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"en_US\">\n";
    for (int day = 7; day < 7 + days; ++day) body += step(day) + "\n";
    const fs::path folder = root().parent_path() / fmt::format("apple-{}-days", days);
    fs::create_directories(folder / "apple_health_export");
    std::ofstream(folder / "apple_health_export/export.xml") << body << workout << "\n</HealthData>\n";
    return folder.string();
  };
  struct Case {
    int days;
    const char* account;
  };
  for (const auto& c : {Case{1, "one"}, Case{3, "three"}}) {
    const auto done = report("apple-health", exported(c.days), {"--account", c.account});
    EXPECT_EQ(done["added"], 2) << c.days;
    EXPECT_EQ(done["read"], c.days);
    EXPECT_EQ(done["info"], json::array({fmt::format("Read {} days and 1 workouts.", c.days)}));
  }
  // The exports of the other services: their days, whatever their workouts and months.
  EXPECT_EQ(report("fitbit", "fitbit-older")["read"], 1);
  EXPECT_EQ(report("samsung-health", "samsung.zip")["read"], 2);
  EXPECT_EQ(report("fitbit", "fitbit-takeout.zip")["read"], 2);
  // Strava brings activities alone.
  const auto strava = report("strava", "strava.zip");
  EXPECT_EQ(strava["read"], 4);
  EXPECT_EQ(strava["added"], 1);
}

TEST_F(HealthImports, AppleHealthWorkoutsAreFiledInLocalTime) {
  const struct {
    const char* zone;
    const char* account;
    std::vector<std::string> march, november;
  } cases[] = {
      {"Europe/Berlin", "berlin",
       {"## Thursday 7 March", "- 07:45 \u00b7 **Running** \u00b7 5.00 km \u00b7 32 min \u00b7 310 kcal \u00b7 average heart rate 153",
        "## Saturday 9 March", "- 03:00 \u00b7 **Traditional Strength Training** \u00b7 1 h \u00b7 250 kcal"},
       {"## Sunday 3 November", "- 09:30 \u00b7 **Walking** \u00b7 20 min", "- 10:30 \u00b7 **Walking** \u00b7 20 min"}},
      // Across the night the clocks go back, both walks are at 01:30.
      {"America/Los_Angeles", "la",
       {"## Wednesday 6 March",
        "- 22:45 \u00b7 **Running** \u00b7 5.00 km \u00b7 32 min \u00b7 310 kcal \u00b7 average heart rate 153",
        "## Friday 8 March", "- 18:00 \u00b7 **Traditional Strength Training** \u00b7 1 h \u00b7 250 kcal"},
       {"## Sunday 3 November", "- 01:30 \u00b7 **Walking** \u00b7 20 min", "- 01:30 \u00b7 **Walking** \u00b7 20 min"}},
  };
  for (const auto& c : cases) {
    const auto done = import("apple-health", "export.zip", {"--account", c.account}, {std::string("TZ=") + c.zone});
    ASSERT_EQ(done.status, 0) << done.err;
    const auto base = "personal/apple-health/" + std::string(c.account) + "/";
    EXPECT_EQ(lines(base + "workouts/2024-03.md"), c.march) << c.zone;
    EXPECT_EQ(lines(base + "workouts/2024-11.md"), c.november) << c.zone;
    // Days are the dates the phone wrote, whatever the computer's zone.
    EXPECT_EQ(lines(base + "days/2024-03.md").front(), "## Thursday 7 March") << c.zone;
  }
}

TEST_F(HealthImports, AppleHealthRefusalsWriteNothing) {
  first("apple-health", "export.zip");
  const std::pair<const char*, const char*> cases[] = {
      {"apple-health-other",
       "this doesn't look like an Apple Health export: pick the export.zip from Health \u2192 Export All Health Data"},
      {"apple-health-1970", "this Apple Health export has no health records in it"},
      {"apple-health-truncated", "export.xml can't be read: unclosed token at line 111"},
      {"apple-health-bomb",
       "export.xml can't be read: limit on input amplification factor (from DTD and entities) breached at line 13"},
      {"apple-health-cut.zip", "not a valid zip: Not a zip archive"},
  };
  for (const auto& [fixture, sentence] : cases) refused("apple-health", fixture, sentence);
}

TEST_F(HealthImports, FitbitTakeoutCsvFilesWinOverTheOlderOnes) {
  const auto done = report("fitbit", "fitbit-takeout.zip");
  EXPECT_EQ(done["info"], json::array({"distance: its column names aren't the ones Fitbit writes, so nothing was read"}));
  EXPECT_EQ(done["warnings"], json::array());
  const std::string base = "personal/fitbit/me/";
  // 7,000 from the watch, 6,000 and 3,500 in two files from the phone; the older steps and
  // sleep files give way to the CSV files, the older exercise file doesn't; 2099 is not kept.
  EXPECT_EQ(lines(base + "days/2024-05.md"),
            (std::vector<std::string>{"## Wednesday 1 May",
                                      "- **9,500 steps** \u00b7 35 min exercise \u00b7 7 floors \u00b7 slept 7 h \u00b7 "
                                      "resting heart rate 56 \u00b7 average heart rate 66 \u00b7 weight 72.5 kg",
                                      "## Thursday 2 May", "- **1,200 steps**"}));
  EXPECT_FALSE(fs::exists(root() / base / "days/2099-01.md"));
  EXPECT_EQ(lines(base + "workouts/2024-05.md"),
            (std::vector<std::string>{"## Wednesday 1 May", "- 17:00 \u00b7 **Walk** \u00b7 2.50 km \u00b7 30 min \u00b7 "
                                                            "150 kcal \u00b7 average heart rate 101"}));
  again_changes_nothing("fitbit", "fitbit-takeout.zip");
  // The Takeout importer hands the same files to Fitbit: nothing new.
  const auto takeout = report("takeout", "fitbit-takeout.zip");
  EXPECT_EQ(takeout["info"], json::array({"Google Health: distance: its column names aren't the ones Fitbit writes, "
                                          "so nothing was read",
                                          "Imported from this Takeout: Google Health."}));
  EXPECT_EQ(takeout["added"], 0);
  EXPECT_EQ(takeout["updated"], 0);

  // East of UTC, 23:30 UTC on 2 May is 3 May.
  const auto berlin = import("fitbit", "fitbit-takeout.zip", {"--account", "berlin"}, {"TZ=Europe/Berlin"});
  ASSERT_EQ(berlin.status, 0) << berlin.err;
  const auto days = lines("personal/fitbit/berlin/days/2024-05.md");
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(days[2], "## Friday 3 May");
}

TEST_F(HealthImports, FitbitOlderExportCountsRepeatedLogsOnce) {
  const auto done = report("fitbit", "fitbit-older");
  ASSERT_EQ(done["warnings"].size(), 1u);
  EXPECT_TRUE(done["warnings"][0].get<std::string>().starts_with(
      "MyFitbitData/AnnLee/Global Export Data/steps-2024-05-02.json is not valid JSON: "))
      << done["warnings"][0];
  const std::string base = "personal/fitbit/me/";
  EXPECT_EQ(lines(base + "days/2024-05.md"),
            (std::vector<std::string>{"## Wednesday 1 May", "- **8,500 steps** \u00b7 slept 7 h 11 min \u00b7 "
                                                            "resting heart rate 57 \u00b7 average heart rate 64"}));
  EXPECT_EQ(lines(base + "workouts/2024-05.md"),
            (std::vector<std::string>{"## Wednesday 1 May", "- 06:30 \u00b7 **Run** \u00b7 5.15 km \u00b7 31 min \u00b7 "
                                                            "402 kcal \u00b7 average heart rate 148"}));
  again_changes_nothing("fitbit", "fitbit-older");
}

TEST_F(HealthImports, FitbitRefusals) {
  first("fitbit", "fitbit-older");
  const std::string not_fitbit =
      "this doesn't look like Google Health (Fitbit) data: choose Google Health on takeout.google.com and pick the .zip";
  for (const char* fixture : {"fitbit-weight-only", "apple-health-folder"}) refused("fitbit", fixture, not_fitbit);
  refused("apple-health", "fitbit-takeout.zip",
          "this doesn't look like an Apple Health export: pick the export.zip from Health \u2192 Export All Health Data");
}

TEST_F(HealthImports, SamsungHealthFolderZipped) {
  const auto done = report("samsung-health", "samsung.zip");
  EXPECT_EQ(done["info"], json::array());
  EXPECT_EQ(done["warnings"], json::array());
  // The account is the folder's; the combined step record wins on 2 March; the second night
  // ends at 19:45 on 2 March at its -10:00 offset.
  const std::string base = "personal/samsung-health/alex/";
  EXPECT_EQ(lines(base + "days/2024-03.md"),
            (std::vector<std::string>{"## Friday 1 March", "- **10,000 steps** \u00b7 7.3 km \u00b7 350 kcal active",
                                      "## Saturday 2 March",
                                      "- **9,500 steps** \u00b7 6.7 km \u00b7 330 kcal active \u00b7 slept 14 h 45 min "
                                      "\u00b7 average heart rate 66 \u00b7 weight 70.0 kg"}));
  EXPECT_EQ(lines(base + "workouts/2024-03.md"),
            (std::vector<std::string>{"## Saturday 2 March",
                                      "- 07:00 \u00b7 **Running** \u00b7 5.00 km \u00b7 30 min \u00b7 250 kcal \u00b7 "
                                      "35 m climbed \u00b7 average heart rate 148 \u00b7 Morning jog",
                                      "## Sunday 3 March", "- 18:00 \u00b7 **Yoga** \u00b7 40 min \u00b7 120 kcal"}));
  again_changes_nothing("samsung-health", "samsung.zip");
  // The account typed with the import comes first.
  (void)report("samsung-health", "samsung.zip", {"--account", "typed"});
  EXPECT_TRUE(fs::exists(root() / "personal/samsung-health/typed/days/2024-03.md"));
}

TEST_F(HealthImports, SamsungHealthNamesAndRefusals) {
  // A folder word holding a path and more than a name's length stays one folder of the source.
  (void)report("samsung-health", "samsung-hostile");
  std::vector<std::string> accounts;
  for (const auto& entry : fs::directory_iterator(root() / "personal/samsung-health"))
    accounts.push_back(entry.path().filename());
  EXPECT_EQ(accounts, std::vector<std::string>{std::string(120, 'x')});
  for (const auto& entry : fs::recursive_directory_iterator(root()))
    EXPECT_TRUE(entry.path().string().starts_with((root() / ".pemrik").string()) ||
                entry.path().string().starts_with((root() / "personal/samsung-health").string()) ||
                entry.path() == root() / "personal" || entry.path().filename() == "config.toml")
        << entry.path();

  const auto renamed = report("samsung-health", "samsung-renamed");
  EXPECT_EQ(renamed["info"],
            json::array({"steps: its column names aren't the ones Samsung Health writes, so nothing was read"}));
  EXPECT_EQ(lines("personal/samsung-health/bo/days/2024-03.md"),
            (std::vector<std::string>{"## Saturday 2 March", "- weight 81.5 kg"}));

  const std::string not_samsung =
      "this doesn't look like a Samsung Health export: pick the samsunghealth_\u2026 folder from Settings \u2192 "
      "Download personal data";
  for (const char* fixture : {"samsung-not-numbered", "fitbit-takeout.zip", "export.zip"})
    refused("samsung-health", fixture, not_samsung);
  refused("fitbit", "samsung.zip",
          "this doesn't look like Google Health (Fitbit) data: choose Google Health on takeout.google.com and pick the .zip");
}

TEST_F(HealthImports, StravaArchiveGivesTheWorkouts) {
  const auto done = report("strava", "strava.zip");
  EXPECT_EQ(done["warnings"], json::array({"2 activities without a readable date were skipped"}));
  EXPECT_EQ(done["info"], json::array());
  // Filed under the profile's address; the second Distance column in metres wins, a blank
  // one gives the first in kilometres; mentions are dropped from the description.
  EXPECT_EQ(lines("personal/strava/ann@example.org/workouts/2024-03.md"),
            (std::vector<std::string>{
                "## Wednesday 6 March",
                "- 17:00 \u00b7 **Run** \u00b7 5.21 km \u00b7 30 min \u00b7 410 kcal \u00b7 35 m climbed \u00b7 "
                "average heart rate 151 \u00b7 Evening Run \u00b7 Great run with by the river second line",
                "## Saturday 9 March", "- 10:15 \u00b7 **Ride** \u00b7 20.50 km \u00b7 1 h", "## Sunday 10 March",
                "- 09:30 \u00b7 **Swim** \u00b7 1.50 km \u00b7 25 min \u00b7 Pool",
                "- 18:00 \u00b7 **Run** \u00b7 3.10 km \u00b7 20 min \u00b7 Abendlauf"}));
  EXPECT_FALSE(fs::exists(root() / "personal/strava/ann@example.org/days"));
  again_changes_nothing("strava", "strava.zip");

  // Under Los Angeles' zone the spring-forward morning shows the clock after the gap.
  const auto la = import("strava", "strava.zip", {"--account", "la"}, {"TZ=America/Los_Angeles"});
  ASSERT_EQ(la.status, 0) << la.err;
  const auto shifted = lines("personal/strava/la/workouts/2024-03.md");
  ASSERT_EQ(shifted.size(), 7u);
  EXPECT_EQ(shifted[5], "- 01:30 \u00b7 **Swim** \u00b7 1.50 km \u00b7 25 min \u00b7 Pool");
  EXPECT_EQ(shifted[6], "- 11:00 \u00b7 **Run** \u00b7 3.10 km \u00b7 20 min \u00b7 Abendlauf");
}

TEST_F(HealthImports, StravaHeaderlessTablesAndRefusals) {
  // The first row is never an activity; its cells are where Strava puts them. The profile's
  // address holding a path stays one folder of the source.
  (void)report("strava", "strava-headerless");
  EXPECT_EQ(lines("personal/strava/evil ann@example.org/workouts/2024-03.md"),
            (std::vector<std::string>{"## Thursday 7 March", "- 17:00 \u00b7 **Hike** \u00b7 4.00 km"}));
  refused("strava", "strava-empty", "activities.csv is empty");
  const std::string not_strava =
      "this doesn't look like a Strava archive: pick the export_\u2026.zip from Request Your Archive (it has "
      "activities.csv)";
  for (const char* fixture : {"export.zip", "samsung.zip", "fitbit-takeout.zip"}) refused("strava", fixture, not_strava);
  refused("apple-health", "strava.zip",
          "this doesn't look like an Apple Health export: pick the export.zip from Health \u2192 Export All Health Data");
  refused("samsung-health", "strava.zip",
          "this doesn't look like a Samsung Health export: pick the samsunghealth_\u2026 folder from Settings \u2192 "
          "Download personal data");
}

}  // namespace
