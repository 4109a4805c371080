// Calendar and contact files made by the tools people export them with, imported through the
// real pemrik-import driver: make_calendar_fixtures.py writes them with python3-icalendar, khal,
// khard, abook and python3-vobject. The documents come out exact, a second import changes
// nothing, the zone reader agrees with python3-dateutil on python3-vobject's zones, and every
// moved occurrence is keyed as one that python3-recurring-ical-events expands from its series.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

class MadeByTools : public DriverTest {
protected:
  const fs::path& exports() const override {
    static const fs::path folder =
        fixtures_from((fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / "make_calendar_fixtures.py").string());
    return folder;
  }
  // Imports twice: the second import must leave every file as it was.
  json twice(const std::string& connector, const std::string& fixture, const std::vector<std::string>& env = {}) {
    const auto done = import(connector, fixture, {}, env);
    EXPECT_EQ(done.status, 0) << done.err;
    if (done.status != 0) return json::object();
    const auto before = snapshot(root());
    const auto again = import(connector, fixture, {}, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(json::parse(again.out)["added"], 0);
    EXPECT_EQ(json::parse(again.out)["updated"], 0);
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
    return json::parse(done.out);
  }
};

// The weekly series starts before the clock change and its moved occurrence after it; the owner
// is the one attendee who answered every invitation; the alarm's text stays out.
TEST_F(MadeByTools, CalendarLinesInEachComputerZone) {
  const std::string people = " · with Me, Alexandra Konstantinopoulou-Weißenberger · organised by Bea Boss";
  const std::pair<const char*, std::pair<const char*, const char*>> zones[] = {
      {"TZ=UTC", {"08:00 · **Planning** (until 09:00)", "09:00 · **Planning** (until 10:00)"}},
      {"TZ=Europe/Berlin", {"09:00 · **Planning** (until 10:00)", "11:00 · **Planning** (until 12:00)"}},
  };
  for (const auto& [zone, times] : zones) {
    fs::remove_all(root());
    const auto report = twice("calendar", "team.ics", {zone});
    EXPECT_EQ(report["added"], 2) << zone;
    EXPECT_EQ(report["warnings"], json::array()) << zone;
    const std::string team = "personal/calendar/me@example.org/Team/";
    EXPECT_EQ(document(team + "2024-03.md"),
              "---\nservice: \"Calendar\"\nmonth: \"2024-03\"\nentries: 1\n---\n\n# Team — March 2024\n\n"
              "## Monday 25 March\n\n- " +
                  std::string(times.first) + " · at Room 4, first floor" + people + " · repeats weekly, 3 times\n")
        << zone;
    EXPECT_EQ(document(team + "2024-04.md"),
              "---\nservice: \"Calendar\"\nmonth: \"2024-04\"\nentries: 2\n---\n\n# Team — April 2024\n\n"
              "## Monday 1 April\n\n- " +
                  std::string(times.second) + " · changed occurrence" + people +
                  "\n\n## Wednesday 10 April\n\n- **Offsite** · all day, until Thursday 11 April — Bring boots, and a "
                  "coat\n")
        << zone;
  }
}

// khal keeps one file per event, each with a zone of bare observances for the years it spans;
// its UNTIL is the local end date's midnight in UTC, so the last day named follows the
// computer's zone.
TEST_F(MadeByTools, KhalEventsInEachComputerZone) {
  struct Expected {
    const char* zone;
    const char* standup;
    const char* call;
    const char* book_club;
  };
  const Expected zones[] = {
      {"TZ=UTC", "08:00 · **Standup** (until 08:30) · repeats weekly until 2 June 2024",
       "18:00 · **Call with Sam** (until 19:00)", "16:00 · **Book club** (until 17:00)"},
      {"TZ=Europe/Berlin", "09:00 · **Standup** (until 09:30) · repeats weekly until 3 June 2024",
       "20:00 · **Call with Sam** (until 21:00)", "18:00 · **Book club** (until 19:00)"},
  };
  const auto month = [](const std::string& name, const char* month, const char* heading, const std::string& day,
                        const std::string& line) {
    return "---\nservice: \"Calendar\"\nmonth: \"" + std::string(month) + "\"\nentries: 1\n---\n\n# " + name + " — " +
           heading + "\n\n## " + day + "\n\n- " + line + "\n";
  };
  for (const auto& expected : zones) {
    fs::remove_all(root());
    const auto report = twice("calendar", "khal", {expected.zone});
    EXPECT_EQ(report["added"], 4) << expected.zone;
    EXPECT_EQ(report["warnings"], json::array()) << expected.zone;
    const std::string folder = "personal/calendar/me/";
    EXPECT_EQ(document(folder + "Standup/2024-03.md"),
              month("Standup", "2024-03", "March 2024", "Monday 18 March",
                    std::string(expected.standup) + " — daily sync"))
        << expected.zone;
    EXPECT_EQ(document(folder + "Call with Sam/2024-04.md"),
              month("Call with Sam", "2024-04", "April 2024", "Wednesday 10 April",
                    std::string(expected.call) + " · at Pier 17"))
        << expected.zone;
    EXPECT_EQ(document(folder + "Trip/2024-05.md"),
              month("Trip", "2024-05", "May 2024", "Thursday 2 May", "**Trip** · all day, until Saturday 4 May"))
        << expected.zone;
    EXPECT_EQ(document(folder + "Book club/2024-05.md"),
              month("Book club", "2024-05", "May 2024", "Monday 6 May",
                    std::string(expected.book_club) + " · at Library · repeats monthly until 30 December 2024"))
        << expected.zone;
  }
}

// Moved and cancelled occurrences named in the series' zone, in UTC, at a floating time and as
// a day: each is keyed UID|seconds of an occurrence that python3-recurring-ical-events expands
// from its series alone, so it replaces that occurrence wherever the series is filed.
TEST_F(MadeByTools, MovedOccurrencesAreOccurrencesOfTheirSeries) {
  const auto oracle = json::parse(read_file(exports() / "occurrences.json"));
  const std::pair<const char*, std::size_t> files[] = {{"team.ics", 2}, {"moved.ics", 9}};
  for (const auto& [file, keyed] : files) {
    fs::remove_all(root());
    twice("calendar", file, {"TZ=Europe/Berlin"});
    std::set<std::string> keys;
    for (const auto& entry : fs::directory_iterator(root() / ".pemrik/state")) {
      const auto name = entry.path().filename().string();
      if (!name.starts_with("ledger calendar") || !name.ends_with(".json")) continue;
      const auto month = json::parse(read_file(entry.path()));
      for (const auto& [key, stored] : month.items())
        if (key.find('|') != std::string::npos) keys.insert(key);
    }
    EXPECT_EQ(keys.size(), keyed) << file;
    for (const auto& key : keys) {
      const auto bar = key.rfind('|');
      const std::string uid = key.substr(0, bar);
      ASSERT_TRUE(oracle.contains(uid)) << key;
      const auto starts = oracle[uid].get<std::vector<std::int64_t>>();
      EXPECT_NE(std::find(starts.begin(), starts.end(), std::stoll(key.substr(bar + 1))), starts.end())
          << file << ": " << key << " is no occurrence of its series";
    }
  }
}

// The zones python3-vobject writes for thirty places, read by our reader and by python3-dateutil,
// agree at every wall-clock hour from 1970 to 2037 but the hours beside a change of offset.
TEST_F(MadeByTools, ZoneOffsetsAgreeWithDateutil) {
  const auto done = run({PEMRIK_IMPORT_EXE, "--zone-offsets", (exports() / "zones.ics").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  const auto ours = json::parse(done.out);
  const auto theirs = json::parse(read_file(exports() / "zone-offsets.json"));
  ASSERT_EQ(ours.size(), 30u);
  using Runs = std::vector<std::pair<std::int64_t, std::int32_t>>;
  const auto runs = [](const json& list) {
    Runs out;
    for (const auto& run : list) out.emplace_back(run[0].get<std::int64_t>(), run[1].get<std::int32_t>());
    return out;
  };
  constexpr std::int64_t kHour = 3600, kBeside = 3 * kHour, kEnd = 2145916800;  // 2038-01-01
  for (const auto& [zone, expected] : theirs.items()) {
    ASSERT_TRUE(ours.contains(zone)) << zone;
    const auto mine = runs(ours[zone]), oracle = runs(expected["runs"]);
    std::size_t at_mine = 0, at_oracle = 0, wrong = 0;
    std::int64_t first_wrong = -1;
    for (std::int64_t t = expected["from"].get<std::int64_t>(); t < kEnd; t += kHour) {
      while (at_mine + 1 < mine.size() && mine[at_mine + 1].first <= t) ++at_mine;
      while (at_oracle + 1 < oracle.size() && oracle[at_oracle + 1].first <= t) ++at_oracle;
      const bool beside = (at_oracle > 0 && t - oracle[at_oracle].first < kBeside) ||
                          (at_oracle + 1 < oracle.size() && oracle[at_oracle + 1].first - t <= kBeside);
      if (beside || mine[at_mine].second == oracle[at_oracle].second) continue;
      if (wrong++ == 0) first_wrong = t;
    }
    EXPECT_EQ(wrong, 0u) << zone << ", first at wall-clock second " << first_wrong;
  }
}

TEST_F(MadeByTools, EveryVCardVersionBecomesOneDocumentPerPerson) {
  const auto report = twice("contacts", "cards");
  EXPECT_EQ(report["added"], 4);
  EXPECT_EQ(report["warnings"], json::array());
  const std::pair<const char*, const char*> people[] = {
      // khard, vCard 3.0
      {"Dana Dorn.md",
       "---\nservice: \"Contacts\"\nname: \"Dana Dorn\"\nemails: [\"dana@bakery.example\"]\nphones: [\"+49 170 555\"]\n"
       "organization: \"Bakery\"\n---\n\n# Dana Dorn\n\nBakery\n\n- Email (work): dana@bakery.example\n"
       "- Phone (mobile): +49 170 555\n- Birthday: 4 July 1990\n\n## Notes\n\nBakes rye, on Mondays\n"},
      // khard, vCard 4.0
      {"Eli Engel.md",
       "---\nservice: \"Contacts\"\nname: \"Eli Engel\"\nemails: [\"eli@example.net\"]\n---\n\n# Eli Engel\n\n"
       "- Email (home): eli@example.net\n- Address (home): Hauptstr. 5, Berlin, 10115, Germany\n"},
      // abook, 2.1 style: bare type words, no version line
      {"Finn Fischer.md",
       "---\nservice: \"Contacts\"\nname: \"Finn Fischer\"\nemails: [\"finn@example.org\",\"finn@work.example\"]\n"
       "phones: [\"+49 151 222\"]\n---\n\n# Finn Fischer\n\n- Email: finn@example.org\n- Email (1): finn@work.example\n"
       "- Phone (mobile): +49 151 222\n- Address: Seeweg 2, Hamburg, 20095, Germany\n- Nickname: Finny\n\n"
       "## Notes\n\nSails in summer\n"},
      // python3-vobject: the photo is left out, the note's escapes undone
      {"Gia Gold.md",
       "---\nservice: \"Contacts\"\nname: \"Gia Gold\"\nemails: [\"gia@example.org\"]\n---\n\n# Gia Gold\n\n"
       "- Email: gia@example.org\n\n## Notes\n\nLikes: bread, rye; sourdough\nSecond line\n"},
  };
  for (const auto& [file, text] : people) EXPECT_EQ(document("personal/contacts/me/" + std::string(file)), text);
}

}  // namespace
