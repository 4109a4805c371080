// Linked browsers: the month documents of a history, the bookmarks document, and the source
// that lists, reads, describes and searches them, under a time zone whose clock changes at
// midnight.
#include "browser_fixture.hpp"

#include "pemrik_core/links/bookmarks.hpp"
#include "pemrik_core/links/browser_source.hpp"
#include "pemrik_core/links/history.hpp"

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

namespace pemrik_core::links::browser {
namespace {

namespace fs = std::filesystem;
using live::Names;
using testing::Seen;
using testing::utc;

// Gives each test an empty Chrome and an empty Firefox profile folder, a fixed time zone and a
// temporary folder of its own. The expected times in the tests hold for that zone: two hours
// behind UTC from April to September, three hours behind otherwise.
class Browsers : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("TZ", testing::kClockChangeZone, 1);
    ::tzset();
    // Pointing TMPDIR at a folder that starts empty is what lets TearDown notice a copy left
    // behind by the code under test.
    tmp_ = temp_.path() / "tmp";
    fs::create_directories(tmp_);
    // The old value is copied into a string before setenv, since the pointer from getenv needn't
    // outlive the change. An empty optional means the variable wasn't set, and TearDown then
    // removes it.
    if (const char* before = std::getenv("TMPDIR")) tmpdir_before_ = before;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    chrome_ = temp_.path() / "chrome";
    firefox_ = temp_.path() / "firefox";
    fs::create_directories(chrome_);
    fs::create_directories(firefox_);
  }
  void TearDown() override {
    // No private copy of a history outlives the call that made it.
    EXPECT_TRUE(fs::is_empty(tmp_));
    if (tmpdir_before_) ::setenv("TMPDIR", tmpdir_before_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  // Visits that each meet a rule of the month document: a repeat within one minute, the same page
  // a minute later, browser-internal addresses (one with blanks and capitals in front), a missing
  // title, and times exactly on a month's first midnight. July holds nothing but an internal page.
  static std::vector<Seen> visits() {
    const std::string example = "https://user:pw@www.example.com/a?q";
    return {
        {utc(2024, 5, 1, 2, 0), example, "Example \n page"},  // local midnight, first of the month
        {utc(2024, 5, 1, 2, 0) + 30, example, "Example \n page"},
        {utc(2024, 5, 1, 2, 1), example, "Example \n page"},
        {utc(2024, 5, 2, 10, 0), "chrome://settings", "Settings"},
        {utc(2024, 5, 2, 10, 1), "  ABOUT:blank", ""},
        {utc(2024, 5, 3, 15, 5), "https://WWW.Shout.org/", "Shout"},
        {utc(2024, 5, 3, 15, 6), "https://notitle.net/x", ""},
        {utc(2024, 6, 1, 2, 0), "https://june.org/", "June"},  // midnight of the next month
        {utc(2024, 7, 4, 12, 0), "edge://flags", "Flags"},
    };
  }
  // Makes a new source on each call, so a test can change the profile's files between two calls
  // and have them met by a source made afterwards.
  BrowserSource chrome() const { return BrowserSource("chrome", chrome_); }
  BrowserSource firefox() const { return BrowserSource("firefox", firefox_); }

  pemrik_core::testing::TempFolder temp_;
  std::optional<std::string> tmpdir_before_;
  fs::path tmp_;
  fs::path chrome_;
  fs::path firefox_;
};

const char* const kMay =
    "---\nservice: \"Chrome\"\nmonth: \"2024-05\"\nentries: 4\n---\n\n"
    "# Browsing history \u2014 May 2024\n\n"
    "## Wednesday 1 May\n\n"
    "- 00:00 \u00b7 [Example page](https://user:pw@www.example.com/a?q) \u00b7 example.com\n"
    "- 00:01 \u00b7 [Example page](https://user:pw@www.example.com/a?q) \u00b7 example.com\n\n"
    "## Friday 3 May\n\n"
    "- 13:05 \u00b7 [Shout](https://WWW.Shout.org/) \u00b7 WWW.Shout.org\n"
    "- 13:06 \u00b7 [https://notitle.net/x](https://notitle.net/x)\n";

// A range runs from the month's first local midnight to that of the next month. May gives 02:00
// UTC on 1 May to 02:00 UTC on 1 June. October ends at 03:00 UTC because summer time is over by 1
// November.
TEST_F(Browsers, MonthKeysGiveLocalMidnights) {
  // March has no range although its own start exists, because its end is the midnight skipped on 1
  // April. A plus sign before either number is accepted; a minus sign, a leading blank or trailing
  // text isn't. The last key has a year too large to use.
  const std::vector<std::pair<std::string, std::optional<std::pair<std::int64_t, std::int64_t>>>> cases = {
      {"2024-05", std::pair{utc(2024, 5, 1, 2), utc(2024, 6, 1, 2)}},
      {"+2024-+5", std::pair{utc(2024, 5, 1, 2), utc(2024, 6, 1, 2)}},
      {"2024-10", std::pair{utc(2024, 10, 1, 2), utc(2024, 11, 1, 3)}},  // the earlier of two midnights
      {"2023-12", std::pair{utc(2023, 12, 1, 3), utc(2024, 1, 1, 3)}},
      {"2024-04", std::nullopt},  // the clock skips midnight on 1 April
      {"2024-03", std::nullopt},
      {"2024-13", std::nullopt}, {"2024-0", std::nullopt}, {"2024", std::nullopt},
      {"-2024-05", std::nullopt}, {" 2024-05", std::nullopt}, {"2024-05.md", std::nullopt},
      {"99999999999-01", std::nullopt},
  };
  for (const auto& [key, range] : cases) EXPECT_EQ(month_range(key), range) << key;
  EXPECT_EQ(month_of(utc(2024, 5, 1, 2)), "2024-05");
  // One second before the midnight belongs to the earlier month, so the start is included and the
  // end is not.
  EXPECT_EQ(month_of(utc(2024, 5, 1, 2) - 1), "2024-04");
}

TEST_F(Browsers, AMonthOfHistoryIsOneDocument) {
  testing::write_chromium_history(chrome_ / "History", visits());
  const Profile profile{"chrome", chrome_};
  auto history = History::open(profile);
  // Two layers are checked: whether opening failed, and whether there was a history to open. The
  // tests below dereference both.
  ASSERT_TRUE(history && *history) << (history ? "" : history.error().message());
  // Turns a failure into the text "failed", so that it can't pass for the empty optional that
  // means no document for this month.
  const auto doc = [&](std::string_view key) {
    auto made = month_doc(profile, **history, key);
    EXPECT_TRUE(made) << key;
    return made ? *made : std::optional<std::string>("failed");
  };
  EXPECT_EQ(doc("2024-05"), std::optional<std::string>(kMay));
  // The visit at June's first midnight must appear here, and the exact match above shows that it
  // isn't in May as well.
  auto june = month_doc(profile, **history, "2024-06");
  ASSERT_TRUE(june && *june);
  EXPECT_NE((*june)->find("## Saturday 1 June\n\n- 00:00 \u00b7 [June](https://june.org/) \u00b7 june.org"),
            std::string::npos)
      << **june;
  auto july = month_doc(profile, **history, "2024-07");
  ASSERT_TRUE(july && *july);
  // July's one visit is to an internal page. The month still has a document, with zero entries,
  // whereas August, with no visits at all, has none.
  EXPECT_EQ(**july, "---\nservice: \"Chrome\"\nmonth: \"2024-07\"\nentries: 0\n---\n\n# Browsing history \u2014 July 2024\n");
  EXPECT_EQ(doc("2024-08"), std::nullopt);
  // A key that is no month gives the same empty answer as a month without visits, not an error.
  EXPECT_EQ(doc("2024-13"), std::nullopt);
}

// A profile Firefox itself made: its history and bookmarks come from a private copy of
// places.sqlite as documents of the same form as Chrome's.
TEST_F(Browsers, FirefoxHistoryAndBookmarksFromTheProfileFirefoxMade) {
  const fs::path made = testing::firefox_made();
  const auto record = nlohmann::json::parse(pemrik_core::testing::read_file(made / "visits.json"));
  const std::string base = record["base"];
  const fs::path places = made / "firefox" / record["profile"].get<std::string>() / "places.sqlite";
  // Copies the whole profile folder, not just the database, and leaves the made profile as it is,
  // since firefox_made hands the same one out again on later runs.
  fs::copy(places.parent_path(), firefox_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Time and bytes are noted before the first call, for the comparison at the end of the test.
  const auto before = fs::last_write_time(firefox_ / "places.sqlite");
  const std::string original = pemrik_core::testing::read_file(firefox_ / "places.sqlite");

  // The stored times are in microseconds. Taking the month from the recorded visit keeps the test
  // independent of the day on which the profile was made.
  const std::int64_t first = record["stored"][0][0].get<std::int64_t>() / 1'000'000;
  const std::string month = *month_of(first);
  auto top = firefox().list({});
  ASSERT_TRUE(top) << top.error().message();
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ((*top)[0].name, "history");
  EXPECT_EQ((*top)[1].name, "bookmarks.md");
  auto months = firefox().list({"history"});
  ASSERT_TRUE(months) << months.error().message();
  ASSERT_FALSE(months->empty());
  EXPECT_EQ(months->front().name, month + ".md");

  auto read = firefox().read({"history", month + ".md"});
  ASSERT_TRUE(read) << read.error().message();
  // What follows the scheme in the base address is the site name expected after each titled link.
  const std::string host = base.substr(std::string("http://").size());
  EXPECT_TRUE(read->text.starts_with("---\nservice: \"Firefox\"\nmonth: \"" + month + "\"\n")) << read->text;
  // The third page has no title, so its address is the link text and the line ends there without a
  // site name.
  for (const auto& line :
       {"[Planting tomatoes](" + base + "/garden.html) \u00b7 " + host,
        "[Rome in May](" + base + "/trip.html) \u00b7 " + host, "[" + base + "/plain.html](" + base + "/plain.html)\n"})
    EXPECT_NE(read->text.find(line), std::string::npos) << line << "\n" << read->text;

  auto marks = firefox().read({"bookmarks.md"});
  ASSERT_TRUE(marks) << marks.error().message();
  EXPECT_TRUE(marks->text.starts_with("---\nservice: \"Firefox\"\nbookmarks: ")) << marks->text;
  EXPECT_NE(marks->text.find("# Firefox bookmarks\n\n## Bookmarks Toolbar\n"), std::string::npos) << marks->text;
  const auto plans = marks->text.find("### Plans\n\n- [Planting tomatoes](" + base + "/garden.html) \u00b7 added ");
  EXPECT_NE(plans, std::string::npos) << marks->text;
  // Searching on from the "Plans" heading checks the order too: the second bookmark must come
  // after the first. If the heading wasn't found, this search fails as well.
  EXPECT_NE(marks->text.find("\n- [Rome in May](" + base + "/trip.html) \u00b7 added ", plans), std::string::npos);
  const auto menu = marks->text.find("## Bookmarks Menu\n");
  ASSERT_NE(menu, std::string::npos) << marks->text;
  EXPECT_NE(marks->text.find("- [" + base + "/plain.html](" + base + "/plain.html)", menu), std::string::npos);

  auto found = firefox().search_found({live::Terms{live::Terms::Form::All, {"tomatoes"}}, {}, 10});
  ASSERT_TRUE(found) << found.error().message();
  // The word occurs in the title of a bookmark and of a visited page, so both documents are hits,
  // the bookmarks first.
  ASSERT_EQ(found->hits.size(), 2u);
  EXPECT_EQ(found->hits[0].path, (Names{"bookmarks.md"}));
  EXPECT_EQ(found->hits[1].path, (Names{"history", month + ".md"}));
  // Firefox's own file was only copied, never opened.
  EXPECT_EQ(fs::last_write_time(firefox_ / "places.sqlite"), before);
  EXPECT_EQ(pemrik_core::testing::read_file(firefox_ / "places.sqlite"), original);
}

TEST_F(Browsers, FirefoxBookmarkRowsMakeOneTreeWhateverTheirOrder) {
  // Rows as moz_bookmarks holds them, out of order: the fixed roots, a folder in the toolbar,
  // a separator, a tag (left out) and two folders each other's parent (read once).
  const std::vector<PlacesRow> rows = {
      {5, 2, 1, 1, "b", "Second", std::nullopt, "https://second.org/"},
      {1, 0, 0, 2, "root________", "", std::nullopt, ""},
      {2, 1, 0, 2, "menu________", "menu", std::nullopt, ""},
      {3, 1, 1, 2, "toolbar_____", "toolbar", std::nullopt, ""},
      {4, 1, 2, 2, "tags________", "tags", std::nullopt, ""},
      {6, 2, 0, 1, "a", "First", 1'715'342'400'000'000, "https://first.org/"},
      {7, 3, 0, 2, "f", "Work", std::nullopt, ""},
      {8, 7, 0, 3, "s", "", std::nullopt, ""},
      {9, 7, 1, 1, "c", "", std::nullopt, "https://untitled.org/"},
      {10, 4, 0, 2, "t", "cooking", std::nullopt, ""},
      {11, 10, 0, 1, "d", "Tagged", std::nullopt, "https://tagged.org/"},
      {12, 13, 0, 2, "x", "Loop A", std::nullopt, ""},
      {13, 12, 0, 2, "y", "Loop B", std::nullopt, ""},
      {14, 12, 1, 1, "e", "In a loop", std::nullopt, "https://loop.org/"},
  };
  // The toolbar is written before the menu although its position is higher. The count is 3: the
  // tagged bookmark is left out, and so is the one in the loop, whose folders don't hang from any
  // root. The time added, 1715342400 seconds after the epoch, is 10 May 2024.
  EXPECT_EQ(bookmarks_doc("Firefox", firefox_tree(rows)),
            "---\nservice: \"Firefox\"\nbookmarks: 3\n---\n\n# Firefox bookmarks\n\n"
            "## Bookmarks Toolbar\n\n### Work\n\n- [https://untitled.org/](https://untitled.org/)\n\n"
            "## Bookmarks Menu\n\n- [First](https://first.org/) \u00b7 added 2024-05-10\n- [Second](https://second.org/)\n");
  // No rows at all give an empty tree.
  EXPECT_EQ(firefox_tree({}).count(), 0u);
}

TEST_F(Browsers, ChromiumBookmarksBecomeOneDocument) {
  // The roots stand in another order than the document's, and one without children is skipped. The
  // bar mixes a usable date, a zero date, a blank name, script addresses, empty and unnamed
  // folders, and elements that are neither bookmark nor folder.
  const std::string json = R"json({"checksum": "0", "version": 1, "roots": {
    "synced": {"children": [{"name": "Phone", "type": "url", "url": "https://p.org/"}], "name": "Mobile bookmarks", "type": "folder"},
    "extra": {"children": [{"name": "Extra", "type": "url", "url": "https://e.org/"}], "name": "Extra root"},
    "other": {"children": [], "name": "Other bookmarks", "type": "folder"},
    "no_children": {"name": "skipped"},
    "bookmark_bar": {"name": "Bookmarks bar", "type": "folder", "children": [
      {"date_added": "13350000000000000", "name": "Example", "type": "url", "url": "https://example.com/"},
      {"date_added": 0, "name": "  ", "type": "url", "url": " https://blank-name.org/ "},
      {"name": "Run \n it", "type": "url", "url": "JavaScript:alert(1)"},
      {"name": "Bare", "type": "url", "url": "javascript:"},
      {"name": "Empty", "type": "folder", "children": []},
      {"name": "", "type": "folder", "children": [{"name": "In untitled", "type": "url", "url": "https://u.org/"}]},
      {"name": "Outer", "type": "folder", "children": [
        {"name": "Inner", "type": "folder", "children": [{"name": "Deep", "type": "url", "url": "https://d.org/"}]}]},
      "not an object", {"type": "separator"}]}}})json";
  auto tree = chrome_bookmarks(json);
  ASSERT_TRUE(tree) << tree.error();
  // The bar comes first, and the extra root follows the known ones. The first date counts
  // microseconds from 1601: 13350000000 less 11644473600 seconds is 1705526400, on 17 January
  // 2024. A zero date shows none. Script addresses are named but not linked, yet they count
  // towards the 8. Empty folders get no heading; "Outer" keeps its own because a bookmark lies
  // further down.
  EXPECT_EQ(bookmarks_doc("Chrome", *tree),
            "---\nservice: \"Chrome\"\nbookmarks: 8\n---\n\n# Chrome bookmarks\n\n"
            "## Bookmarks bar\n\n"
            "- [Example](https://example.com/) \u00b7 added 2024-01-17\n"
            "- [https://blank-name.org/](https://blank-name.org/)\n"
            "- Run it (bookmarklet)\n"
            "- Bare (bookmarklet)\n\n"
            "### Untitled folder\n\n- [In untitled](https://u.org/)\n\n"
            "### Outer\n\n#### Inner\n\n- [Deep](https://d.org/)\n\n"
            "## Mobile bookmarks\n\n- [Phone](https://p.org/)\n\n"
            "## Extra root\n\n- [Extra](https://e.org/)\n");
  EXPECT_FALSE(chrome_bookmarks("{\"roots\": "));
  // Broken JSON is an error, but valid JSON of another shape is an empty tree.
  EXPECT_EQ(chrome_bookmarks("[1, 2]")->count(), 0u);
}

// Two limits are at work: headings stop at six marks, and folders are merged below the
// thirty-second level.
TEST_F(Browsers, DeepFoldersAreMergedAndLongPathsNamed) {
  // Forty folders, one inside the other, with a bookmark in the fifth, the sixth and the last.
  std::string json = "{\"roots\": {\"bookmark_bar\": {\"name\": \"L1\", \"children\": [";
  for (int level = 2; level <= 40; ++level) {
    json += fmt::format("{{\"type\": \"folder\", \"name\": \"L{}\", \"children\": [", level);
    // The comma closes the bookmark's element, because another always follows: the next folder or,
    // at level 40, the bookmark "last".
    if (level == 5 || level == 6 || level == 40)
      json += fmt::format("{{\"type\": \"url\", \"name\": \"at {}\", \"url\": \"https://l{}.org/\"}},", level, level);
  }
  json += "{\"type\": \"url\", \"name\": \"last\", \"url\": \"https://last.org/\"}";
  // Closes the 39 nested folders; the line after it closes the bar, the roots and the whole
  // object.
  for (int level = 2; level <= 40; ++level) json += "]}";
  json += "]}}}";
  auto tree = chrome_bookmarks(json);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->count(), 4u);
  const std::string doc = bookmarks_doc("Chrome", *tree);
  // The bar has two marks, so L5 has six and still goes by its own name. L6 would need seven; it
  // keeps six and is named by its whole path instead, so its place can still be read.
  EXPECT_NE(doc.find("###### L5\n\n- [at 5](https://l5.org/)\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("###### L1 \u203a L2 \u203a L3 \u203a L4 \u203a L5 \u203a L6\n\n- [at 6]"), std::string::npos);
  std::string path = "L1";
  for (int level = 2; level <= 32; ++level) path += fmt::format(" \u203a L{}", level);
  // Both bookmarks of level 40 end up under L32, in their order. Their folders' names are lost,
  // but no bookmark is, as the count of 4 shows.
  EXPECT_NE(doc.find("###### " + path + "\n\n- [at 40](https://l40.org/)\n- [last](https://last.org/)\n"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("L33"), std::string::npos);
}

TEST_F(Browsers, TheSourceListsReadsAndDescribesItsTree) {
  testing::write_chromium_history(chrome_ / "History", visits());
  auto top = chrome().list({});
  ASSERT_TRUE(top) << top.error().message();
  // There is no Bookmarks file yet, so bookmarks.md isn't listed.
  EXPECT_EQ(*top, (std::vector<live::LiveEntry>{{"history", false, std::nullopt, std::nullopt}}));
  auto months = chrome().list({"history"});
  ASSERT_TRUE(months) << months.error().message();
  // Months go oldest first, each with the local time of its last visit: 15:06 UTC becomes 13:06 at
  // -02:00. For July that is the visit to the internal page, even though the document leaves it
  // out.
  EXPECT_EQ(*months, (std::vector<live::LiveEntry>{
                         live::LiveEntry::file("2024-05.md", std::nullopt, "2024-05-03T13:06:00-02:00"),
                         live::LiveEntry::file("2024-06.md", std::nullopt, "2024-06-01T00:00:00-02:00"),
                         live::LiveEntry::file("2024-07.md", std::nullopt, "2024-07-04T10:00:00-02:00")}));
  EXPECT_EQ(chrome().read({"history", "2024-05.md"})->text, kMay);
  // A month must be asked for with its .md ending, and a month without visits is as unknown as a
  // name that was never there. Reading a folder has a sentence of its own.
  const std::vector<std::pair<Names, std::string>> refused = {
      {{"history", "2024-05"}, "not found: history/2024-05"},
      {{"history", "2024-08.md"}, "not found: history/2024-08.md"},
      {{"history"}, "history is a folder"},
      {{"bookmarks.md"}, "not found: bookmarks.md"},
      {{"other"}, "not found: other"},
  };
  for (const auto& [names, sentence] : refused) EXPECT_EQ(chrome().read(names).error().message(), sentence);
  EXPECT_EQ(chrome().list({"history", "2024-05.md"}).error().message(), "history/2024-05.md is not a folder");

  // A bookmarks file without a single bookmark is still listed.
  pemrik_core::testing::write_file(chrome_ / "Bookmarks", R"({"roots": {"bookmark_bar": {"name": "Bar", "children": []}}})");
  fs::remove(chrome_ / "History");
  const BrowserSource fresh("chrome", chrome_);  // a new source: nothing cached
  auto only = fresh.list({});
  ASSERT_EQ(only->size(), 1u);
  EXPECT_EQ((*only)[0].name, "bookmarks.md");
  // Names are matched without regard to case, and the entry returned is the one from the listing,
  // with its usual spelling.
  EXPECT_EQ(fresh.stat({"BOOKMARKS.MD"}), (*only)[0]);
  EXPECT_EQ(fresh.stat({}), live::LiveEntry{});
  EXPECT_EQ(fresh.list({"bookmarks.md"}).error().message(), "bookmarks.md is not a folder");
}

TEST_F(Browsers, SearchesGoNewestFirstWithinTheirLimit) {
  testing::write_chromium_history(chrome_ / "History", visits());
  pemrik_core::testing::write_file(
      chrome_ / "Bookmarks",
      R"({"roots": {"bookmark_bar": {"name": "Bar", "children": [{"type": "url", "name": "June plans", "url": "https://x.org/"}]}}})");
  // An empty place to look in, the default, means the whole source.
  const auto query = [](live::Terms::Form form, std::vector<std::string> words, std::uint64_t limit, Names within = {}) {
    return live::LiveQuery{live::Terms{form, std::move(words)}, std::move(within), limit};
  };
  using Form = live::Terms::Form;
  const auto paths = [](const live::LiveFound& found) {
    std::vector<std::string> out;
    for (const auto& hit : found.hits) out.push_back(live::joined(hit.path));
    return out;
  };
  auto june = chrome().search_found(query(Form::All, {"JUNE"}, 10));
  ASSERT_TRUE(june) << june.error().message();
  // The bookmarks document comes before the months, and it takes up the limit first: with a limit
  // of 1 the June history is not reported, and at_limit says that the search stopped there.
  EXPECT_EQ(paths(*june), (std::vector<std::string>{"bookmarks.md", "history/2024-06.md"}));
  EXPECT_FALSE(june->at_limit);
  auto first = chrome().search_found(query(Form::All, {"june"}, 1));
  EXPECT_EQ(paths(*first), std::vector<std::string>{"bookmarks.md"});
  EXPECT_TRUE(first->at_limit);
  // With no words, All is met by each document, while Any is met by none. The months run newest
  // first here, the reverse of the listing.
  auto every = chrome().search_found(query(Form::All, {}, 10));
  EXPECT_EQ(paths(*every), (std::vector<std::string>{"bookmarks.md", "history/2024-07.md", "history/2024-06.md",
                                                     "history/2024-05.md"}));
  EXPECT_TRUE(chrome().search_found(query(Form::Any, {}, 10))->hits.empty());
  // Starting the place with "history" keeps out the bookmarks, though "June plans" would match.
  // The further name "notes" neither narrows the search nor fails it, unlike a month file that
  // doesn't exist, which is an error below.
  auto any_month = chrome().search_found(query(Form::Any, {"shout", "june"}, 10, {"history", "notes"}));
  EXPECT_EQ(paths(*any_month), (std::vector<std::string>{"history/2024-06.md", "history/2024-05.md"}));
  EXPECT_EQ(chrome().search_found(query(Form::All, {"x"}, 10, {"history", "2024-13.md"})).error().message(),
            "not found: history/2024-13.md");
  // The pattern's ^ has to match at the start of a line, since the document itself begins with its
  // header. Two lines match, 13:05 and 13:06, but they make one hit for the document.
  auto lines = chrome().search_pattern({"^- 13:0[56] ", true, std::nullopt, {"history", "2024-05.md"}, 10});
  ASSERT_TRUE(lines && *lines);
  EXPECT_EQ(paths(**lines), std::vector<std::string>{"history/2024-05.md"});
}

TEST_F(Browsers, UnreadableProfilesAndHistoriesSaySo) {
  const BrowserSource missing("brave", temp_.path() / "nowhere");
  EXPECT_EQ(missing.list({}).error().message(),
            "Brave's profile folder isn't at " + (temp_.path() / "nowhere").string() + " (is Brave installed?)");
  // The database library's own message is passed on after a sentence naming the browser. TearDown
  // also checks that these failures leave no copy behind.
  pemrik_core::testing::write_file(chrome_ / "History", "not a database at all, just some bytes of text");
  EXPECT_EQ(chrome().list({"history"}).error().message(), "couldn't read Chrome's history: file is not a database");
  // A Chromium bookmarks file is read up to 64 MiB.
  pemrik_core::testing::write_file(chrome_ / "Bookmarks", "");
  // Growing an empty file sets the size without writing 64 MiB of content.
  fs::resize_file(chrome_ / "Bookmarks", kMaxBookmarksFile + 1);
  EXPECT_EQ(chrome().read({"bookmarks.md"}).error().message(),
            "couldn't read Chrome's bookmarks: the file is larger than 64 MB");
  // This wording of the system's refusal is turned into the permission sentence, in place of a
  // message that quotes it.
  EXPECT_EQ(unreadable({"firefox", firefox_}, "Operation not permitted").message(),
            "Pemrik isn't allowed to read Firefox's profile at " + firefox_.string());
  pemrik_core::testing::write_file(firefox_ / "places.sqlite", "not a database at all, just some bytes of text");
  EXPECT_EQ(firefox().read({"bookmarks.md"}).error().message(), "couldn't read Firefox's bookmarks: file is not a database");
}

// The tests run as root, who may read anything: a child that has become "nobody" meets the
// refusal a user's program meets.
TEST_F(Browsers, AProfileThatMayNotBeReadGivesThePermissionSentence) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  testing::write_chromium_history(chrome_ / "History", visits());
  // The child must be able to pass through the outer folder to reach the profiles, so that the
  // refusal comes from the profile and not from the path to it.
  fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // The child also needs to write here, as private copies are made in this folder.
  fs::permissions(tmp_, fs::perms::all);
  // The two profiles refuse at different depths: Chrome's folder can be listed but its History
  // can't be read, while Firefox's folder can't be entered at all.
  fs::permissions(chrome_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(chrome_ / "History", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(firefox_, fs::perms::owner_all);
  // Giving up root can't be undone within a process, so a child does it and the parent keeps the
  // rights it needs to clear up. The child leaves through _exit, which runs no destructors, so it
  // doesn't delete the folder the parent still uses.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first: once the user is no longer root, setgid would be refused.
    // Exit code 3 tells this failure from a wrong sentence, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string chrome_sentence = "Pemrik isn't allowed to read Chrome's profile at " + chrome_.string();
    const bool chrome_refused = chrome().list({"history"}).error().message() == chrome_sentence &&
                                chrome().read({"history", "2024-05.md"}).error().message() == chrome_sentence;
    const bool firefox_refused =
        firefox().list({}).error().message() == "Pemrik isn't allowed to read Firefox's profile at " + firefox_.string();
    ::_exit(chrome_refused && firefox_refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The status printed is the raw one from waitpid, with the exit code in its second byte: 256
  // means a sentence differed, 768 that the child couldn't change its user.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace pemrik_core::links::browser
