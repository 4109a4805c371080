/*
 * Turns Chrome history from a Takeout archive into month files and checks what is filed, skipped
 * or refused. The first test gives visit_of one JSON element at a time and compares the outcome,
 * key and line. The import tests pack members into a zip, run the chrome connector on it and read
 * the month file or the error. A second run over the same members must leave the drive as it was.
 */
#include "pemrik_core/ingest/chrome.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::chrome;
using nlohmann::json;

TEST(ChromeVisits, LinesKeysAndWhatIsSkipped) {
  struct Case {
    const char* element;
    Outcome outcome;
    std::string key, line;
  };
  const Case cases[] = {
      {R"({"url":"https://ann:pw@www.example.com:8080/a?b#c","title":" A  page ","time_usec":1700000000123456})",
       Outcome::Filed, "28333333|https://ann:pw@www.example.com:8080/a?b#c",
       "[A page](https://ann:pw@www.example.com:8080/a?b#c) · example.com:8080"},
      {R"({"url":" https://x.org/(1) ","time_usec":" 1700000000000000 "})", Outcome::Filed,
       "28333333|https://x.org/(1)", "[https://x.org/(1)](https://x.org/%281%29)"},
      {R"({"url":"https://x.org/","title":"T","time_usec":"-1"})", Outcome::Filed, "-1|https://x.org/",
       "[T](https://x.org/) · x.org"},
      {R"j({"url":"javascript:alert(1)","title":"J","time_usec":1})j", Outcome::Filed, "0|javascript:alert(1)", "J"},
      {R"({"url":"CHROME://settings","time_usec":1})", Outcome::Internal, "", ""},
      {R"({"url":"about:blank"})", Outcome::Internal, "", ""},
      {R"({"url":"https://x.org","time_usec":"+"})", Outcome::Skipped, "", ""},
      {R"({"url":"https://x.org","time_usec":"+-5"})", Outcome::Skipped, "", ""},
      {R"({"url":"https://x.org","time_usec":1.7e15})", Outcome::Skipped, "", ""},
      {R"({"url":"https://x.org","time_usec":18446744073709551615})", Outcome::Skipped, "", ""},
      {R"({"url":"https://x.org","time_usec":"99999999999999999999"})", Outcome::Skipped, "", ""},
      {R"({"url":"  ","time_usec":1})", Outcome::Skipped, "", ""},
      {R"({"time_usec":1})", Outcome::Skipped, "", ""},
      {R"("not an object")", Outcome::Skipped, "", ""},
  };
  ScopedZone zone("UTC0");
  for (const auto& c : cases) {
    // Made anew for each case, so a visit left over from the case before cannot pass for a result.
    std::optional<Visit> visit;
    EXPECT_EQ(visit_of(json::parse(c.element), visit), c.outcome) << c.element;
    // A visit is set exactly when the outcome is Filed; the other cases have no key or line to
    // compare.
    ASSERT_EQ(visit.has_value(), c.outcome == Outcome::Filed) << c.element;
    if (!visit) continue;
    EXPECT_EQ(visit->key, c.key);
    EXPECT_EQ(visit->line, c.line);
  }
}

class ChromeImport : public DriveTest {
protected:
  // Each call writes a zip with a new name, so importing the same members twice shows that visits
  // are known by their content and not by the archive's name.
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members) {
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "chrome", file, filing::Target{"persona", std::nullopt});
  }
  // Fixes the time zone, so the results do not depend on the machine that runs the tests.
  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
  int count_ = 0;
};

TEST_F(ChromeImport, VisitsBecomeMonthLinesOnce) {
  // The first two visits are 30 seconds apart, at 10:00:00 and 10:00:30 UTC on 1 May 2024. They
  // share a minute and an address, hence one key, and the later title stays. The last visit is a
  // day later, with its time given as a string.
  const std::string history = R"({"Browser History":[
    {"url":"https://a.org/","title":"A","time_usec":1714557600000000},
    {"url":"https://a.org/","title":"A again","time_usec":1714557630000000},
    {"url":"chrome://settings","time_usec":1714557600000000},
    {"title":"no address","time_usec":1714557600000000},
    {"url":"https://b.org/","time_usec":"1714644000000000"}]})";
  const std::vector<std::pair<std::string, std::string>> members = {{"Takeout/Chrome/BrowserHistory.json", history},
                                                                    {"Takeout/Chrome/Settings.json", "{}"}};
  auto report = run(members);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->warnings, (std::vector<std::string>{"History: 1 visits without a date or address were skipped"}));
  const auto month = read_file(root() / "persona/chrome/me/history/2024-05.md");
  EXPECT_NE(month.find("[A again](https://a.org/) · a.org"), std::string::npos) << month;
  EXPECT_EQ(month.find("[A](https://a.org/)"), std::string::npos) << month;
  EXPECT_NE(month.find("[https://b.org/](https://b.org/)"), std::string::npos) << month;
  EXPECT_EQ(month.find("settings"), std::string::npos);

  // Taken after the first import, so any file that the second one adds or changes shows up as a
  // difference.
  const auto before = snapshot(root());
  auto again = run(members);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->added + again->updated, 0u);
  EXPECT_EQ(snapshot(root()), before);
}

TEST_F(ChromeImport, BookmarksAloneAreNoFailureButNothingIs) {
  // Bookmarks are not filed as history but show that the archive is from Chrome, so the import
  // succeeds with a warning.
  auto marks = run({{"Takeout/Chrome/Bookmarks.html", "<DL>"}});
  ASSERT_TRUE(marks) << marks.error().message();
  ASSERT_EQ(marks->warnings.size(), 1u);
  EXPECT_TRUE(marks->warnings[0].starts_with("Bookmarks: ")) << marks->warnings[0];
  // An empty history is still a history. The file is found at the top of the archive and with its
  // ending in capitals.
  auto single = run({{"BrowserHistory.JSON", R"({"Browser History":[]})"}});
  EXPECT_TRUE(single) << single.error().message();
  // Broken JSON in the Chrome folder and an unrelated text file give nothing to recognise, so the
  // import fails and tells the user what to choose.
  auto neither = run({{"Takeout/Chrome/Bad.json", "{"}, {"notes.txt", ""}});
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().message(),
            "this doesn't look like a Chrome export: choose Chrome on takeout.google.com and import the .zip");
}

}  // namespace
}  // namespace pemrik_core::testing
