/*
 * Checks the activity log as a file of JSON lines: what gets written, which lines read back, and
 * how pages and weekly summaries are cut from them. Entries reach the log either through record or
 * as raw text written straight to activity.jsonl, which lets broken, reordered or back-dated lines
 * be tried. They come back through read, recent or recent_filtered, where a page's before value is
 * the cursor for the next, older page. The drive's config file has to exist, or record writes
 * nothing. Further tests cover time parsing, the zone of new entries, a held root folder and
 * appends from several processes.
 */
#include "pemrik_core/activity.hpp"
#include "pemrik_core/files.hpp"

#include "drive_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

namespace pemrik_core::activity {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

class ActivityTest : public DriveTest {
protected:
  fs::path log() const { return drive().program_folder() / "activity.jsonl"; }
  void write_log(std::string_view text) { testing::write_file(log(), text); }
  // Values go in unescaped, so callers must pass text that is already valid inside a JSON string;
  // paths is a raw JSON array. An empty error leaves the key out altogether.
  static std::string line(std::string_view at, std::string_view actor, std::string_view client,
                          std::string_view tool, std::string_view paths = "[]", std::string_view error = "") {
    // The doubled brace is fmt's escape for a single one. The object stays open here so that the
    // error can follow paths; the return adds the closing brace and newline.
    std::string out = fmt::format(R"({{"at":"{}","actor":"{}","client":"{}","tool":"{}","detail":"d","paths":{})",
                                  at, actor, client, tool, paths);
    if (!error.empty()) out += fmt::format(R"(,"error":"{}")", error);
    return out + "}\n";
  }
  // An RFC 3339 time `seconds` away from now, in UTC.
  static std::string at(std::int64_t seconds_from_now, int nanos = 0) {
    // The clock is read on each call, so two calls with the same offset may differ by a second.
    // Tests that need one shared instant call this once and reuse the string.
    const std::time_t t = std::time(nullptr) + seconds_from_now;
    std::tm utc{};
    gmtime_r(&t, &utc);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. The fraction has nine
    // digits, so at(-30) ends in ".000000000+00:00".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}+00:00", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanos);
  }
};

TEST_F(ActivityTest, EntriesAreWrittenAsOneCompactLineInFieldOrder) {
  Event event = Event::make("claude", "grep", "Searched \xff for x");
  // Sixty paths but only forty distinct ones: /p0 to /p19 come round again from i = 40. The log
  // must hold each once, in order of first appearance, which puts /p39 at index 39.
  for (int i = 0; i < 60; ++i) event.paths.push_back("/p" + std::to_string(i % 40));
  ASSERT_TRUE(record(drive(), event));
  Event failed = Event::make("claude", "cat", "Read /a");
  failed.error = "not found: /a";
  // These 120 paths are distinct, so here the cap does the cutting: the first kMaxPaths stay, and
  // the last one kept is /q49.
  for (int i = 0; i < 120; ++i) failed.paths.push_back("/q" + std::to_string(i));
  ASSERT_TRUE(record(drive(), failed));

  const std::string text = testing::read_file(log());
  // ordered_json keeps the keys as they stand in the text. Plain json would sort them, and the
  // field order check would then prove nothing.
  const auto first = nlohmann::ordered_json::parse(text.substr(0, text.find('\n')));
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "actor", "client", "tool", "detail", "paths"}));
  EXPECT_EQ(first["detail"], "Searched \uFFFD for x");  // bad bytes mended, entry kept
  EXPECT_EQ(first["paths"].size(), 40u);
  EXPECT_EQ(first["paths"][39], "/p39");
  // Compact form has no space after a key's colon. The pattern includes the closing quote of the
  // key, so the "not found: /a" text doesn't match it.
  EXPECT_EQ(text.find("\": "), std::string::npos);

  auto events = read(drive());
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].paths.size(), kMaxPaths);
  EXPECT_EQ((*events)[1].paths.back(), "/q49");
  EXPECT_EQ((*events)[1].error, "not found: /a");
  EXPECT_TRUE(text.find(R"("error":"not found: /a"})") != std::string::npos);
  EXPECT_TRUE(parse_rfc3339((*events)[0].at).has_value()) << (*events)[0].at;
  // The sample fixes the width at 35 characters: nine fraction digits and a numeric offset rather
  // than Z.
  EXPECT_EQ((*events)[0].at.size(), std::string("2025-03-14T09:26:53.589793238+01:00").size());
}

// The line is written directly; it stays byte for byte what the JSON library writes.
TEST(ActivityLine, IsTheJsonLibrarysCompactDump) {
  std::string controls;
  // Built byte by byte because the first character is NUL, which would end a string made from a
  // plain literal.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string texts[] = {"",
                               "plain /personal/f",
                               "quote \" and backslash \\ and slash /",
                               controls,
                               "delete \x7f",
                               "caf\xc3\xa9 \xf0\x9f\x93\x81 \xe2\x80\xa8",
                               "bad \xff byte",
                               "overlong \xc0\xaf",
                               "surrogate \xed\xa0\x80",
                               "cut \xe2\x82"};
  // Each text is tried in every string field. The first pass has paths and no error; the second
  // has an error, no paths and the other actor, so both optional shapes are compared.
  for (const auto& text : texts) {
    Event event{text, Actor::You, text, text, text, {text, "/other"}, std::nullopt};
    // The dump arguments mean no indentation, non-ASCII left as it is, and invalid UTF-8 replaced
    // instead of throwing. dump adds no newline, so to_line must not return one either.
    EXPECT_EQ(to_line(event), to_json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << ::testing::PrintToString(text);
    event.actor = Actor::Ai;
    event.paths.clear();
    event.error = text;
    EXPECT_EQ(to_line(event), to_json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << ::testing::PrintToString(text);
  }
}

TEST_F(ActivityTest, UnreadableLinesAreSkipped) {
  // Two of these lines read: the first, and the one with no actor. Text after the object, a
  // repeated key, a missing time, a blank line, plain text and an unfinished last line each cost
  // just that line, not the whole read.
  write_log(line("2025-01-01T00:00:00Z", "you", "", "storage_mode") +
            R"({"at":"2025-01-01T00:00:00Z","client":"c","tool":"t","detail":"no actor"})" "\n" +
            R"({"at":"2025-01-01T00:00:00Z","client":"c","tool":"t","detail":"d"} trailing)" "\n" +
            R"({"at":"2025-01-01T00:00:00Z","client":"c","client":"d","tool":"t","detail":"twice"})" "\n" +
            R"({"actor":"ai","client":"c","tool":"t","detail":"no time"})" "\n" + "\n" + "not json\r\n" +
            R"({"at":"2025-01-01T00:00:00Z","client":"c","tool":"t","detail":"torn)");
  auto events = read(drive());
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].actor, Actor::You);
  // An entry with no actor counts as the AI's, and one with no paths key reads as an empty list.
  EXPECT_EQ((*events)[1].actor, Actor::Ai);
  EXPECT_TRUE((*events)[1].paths.empty());
}

TEST_F(ActivityTest, MissingLogIsEmpty) {
  // A log that isn't there yet is a successful empty result, not an error, for both read and the
  // paged form.
  EXPECT_TRUE(read(drive())->empty());
  auto page = recent_filtered(drive(), Filter::All, std::nullopt, 10);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->events.empty());
  EXPECT_TRUE(page->summary.empty());
  EXPECT_FALSE(page->before);
}

TEST_F(ActivityTest, RecentKeepsTheLastEntriesOfOneApp) {
  write_log(line(at(-5), "ai", "a", "ls") + line(at(-4), "you", "a", "x") + line(at(-3), "ai", "b", "ls") +
            line(at(-2), "ai", "a", "cat") + line("not a time", "ai", "a", "grep"));
  // recent returns entries in log order, oldest first, and doesn't need a readable time: the "not
  // a time" line is the last of app a and still comes back.
  auto mine = recent(drive(), std::string("a"), 2);
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 2u);
  EXPECT_EQ((*mine)[0].tool, "cat");
  EXPECT_EQ((*mine)[1].tool, "grep");
  EXPECT_TRUE(recent(drive(), std::nullopt, 0)->empty());
  EXPECT_EQ(recent(drive(), std::nullopt, 10)->size(), 5u);
}

TEST_F(ActivityTest, PagesRunNewestFirstAndNeverSplitAnInstant) {
  // Six entries; the third and fourth newest share one instant.
  const std::string same = at(-30);
  write_log(line(at(-60), "ai", "a", "ls") + line(at(-50), "ai", "a", "ls") + line(same, "ai", "a", "first") +
            line(same, "ai", "a", "second") + line(at(-20), "ai", "a", "ls") + line(at(-10), "you", "", "x"));
  auto page = recent_filtered(drive(), Filter::All, std::nullopt, 3);
  ASSERT_TRUE(page);
  // Three were asked for, but the third and fourth newest share an instant, so the page grows to
  // four. The cursor is a time, and a page cut between them would lose "first" from the next one.
  ASSERT_EQ(page->events.size(), 4u);
  EXPECT_EQ(page->events[2].tool, "second");  // same instant: the later line first
  EXPECT_EQ(page->events[3].tool, "first");
  EXPECT_EQ(page->before, same);

  // The cursor excludes its own instant, so just the entries at -60 and -50 remain. Nothing older
  // follows them, and before is unset.
  auto next = recent_filtered(drive(), Filter::All, page->before, 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->events.size(), 2u);
  EXPECT_FALSE(next->before);

  // A limit of 0 still yields one entry here, whereas recent takes 0 literally.
  EXPECT_EQ(recent_filtered(drive(), Filter::All, std::nullopt, 0)->events.size(), 1u);
  EXPECT_EQ(recent_filtered(drive(), Filter::You, std::nullopt, 500)->events.size(), 1u);
  EXPECT_EQ(recent_filtered(drive(), Filter::Ai, std::nullopt, 500)->events.size(), 5u);

  auto bad = recent_filtered(drive(), Filter::All, std::string("yesterday"), 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid settings: Choose a valid activity date.");
}

// Pages pass over most lines by their first bytes; what they show must not depend on it.
TEST_F(ActivityTest, PagesShowOnlyLinesThatReadWhateverTheirLayout) {
  // The torn time is newer than any good entry, so a bad line let through would show up at the top
  // of the first page.
  const std::string newest = at(-10), torn = at(-5);
  write_log(line(at(-40), "ai", "a", "oldest") +
            // Another key order, and an escaped time: read whole, and still paged by time.
            R"({"actor":"ai","at":")" + at(-20) + R"(","client":"a","tool":"reordered","detail":"d"})" "\n" +
            R"({"at":")" + at(-30).replace(4, 1, "\\u002d") + R"(","actor":"ai","client":"a","tool":"escaped","detail":"d"})" "\n" +
            // Written out of time order: the newest entry sits in the middle of the log.
            line(newest, "ai", "a", "newest") + line(at(-35), "ai", "a", "middle") +
            // Lines that start like entries but don't read: never on a page, never a cursor.
            R"({"at":")" + torn + R"(","actor":"ai","client":"a","tool":"torn")" "\n" +
            R"({"at":")" + torn + R"(","actor":"you","client":"a","actor":"ai","tool":"t","detail":"d"})" "\n" +
            R"({"at":")" + torn + R"(","actor":"ai","client":"a","tool":"t","detail":"d","paths":[1]})" "\n");
  std::vector<std::string> tools;
  std::optional<std::string> cursor;
  // With pages of two, the walk gives newest and reordered, then escaped and middle, then oldest
  // alone with no cursor, which ends the loop.
  do {
    auto page = recent_filtered(drive(), Filter::Ai, cursor, 2);
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->events.empty());
    for (const auto& event : page->events) tools.push_back(event.tool);
    cursor = page->before;
  } while (cursor);
  EXPECT_EQ(tools, (std::vector<std::string>{"newest", "reordered", "escaped", "middle", "oldest"}));
  EXPECT_EQ(recent_filtered(drive(), Filter::You, std::nullopt, 5)->events.size(), 0u);
  // The torn line at -5 is counted nowhere; the five entries all fall in the week.
  EXPECT_EQ(recent_filtered(drive(), Filter::You, std::nullopt, 5)->summary, (std::vector<Summary>{{"a", 5, 0}}));
}

TEST_F(ActivityTest, PagesHoldAtMostTwoHundred) {
  std::string text;
  // Each entry is at least a second later than the one before, so no shared instant can stretch
  // the page past its cap. Fifty entries are left over, which is why before is set.
  for (int i = 0; i < 250; ++i) text += line(at(-1000 + i), "ai", "a", "ls");
  write_log(text);
  auto page = recent_filtered(drive(), Filter::All, std::nullopt, 500);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->events.size(), 200u);
  EXPECT_TRUE(page->before);
}

TEST_F(ActivityTest, SummaryCountsTheLastWeeksRequestsAndSharedFiles) {
  write_log(line(at(-8 * 86400), "ai", "old", "cat", R"(["/x"])") +           // too old: listed, not counted
            line(at(3600), "ai", "future", "cat", R"(["/x"])") +              // future: not counted
            line(at(-100), "you", "", "storage_mode", R"(["/x"])") +          // the user: never counted
            line(at(-90), "ai", "b", "recall", R"(["/r"])") +                 // a request sharing nothing
            line(at(-80), "ai", "b", "cat", R"(["/a"])", "not found: /a") +  // failed: shares nothing
            line(at(-70), "ai", "b", "cat", R"(["/c"])") + line(at(-60), "ai", "b", "cat", R"(["/c"])") +
            line(at(-50), "ai", "a", "grep", R"(["/d","/e"])") + line("Tuesday", "ai", "a", "cat"));
  auto page = recent_filtered(drive(), Filter::All, std::nullopt, 50);
  ASSERT_TRUE(page);
  // Nine lines were written; the one dated "Tuesday" has no place in time order and is left off
  // the page.
  EXPECT_EQ(page->events.size(), 9u - 1u);
  // App b made four requests: the recall, the failed cat and two reads of /c, which count as one
  // shared file. App a has one request sharing /d and /e; its "Tuesday" line isn't counted.
  EXPECT_EQ(page->summary, (std::vector<Summary>{{"a", 1, 2}, {"b", 4, 1}}));
  EXPECT_EQ(to_json(page->summary[0]).dump(), R"({"client":"a","requests":1,"files_shared":2})");
}

TEST(Rfc3339, ReadsOffsetsAsInstants) {
  // Both sides are 08:26:53.5 UTC, so neither the offset nor trailing zeros in the fraction may
  // affect equality.
  EXPECT_EQ(parse_rfc3339("2025-03-14T09:26:53.5+01:00"), parse_rfc3339("2025-03-14T08:26:53.500Z"));
  // In turn: not a date, a day February doesn't have, no offset, a decimal point without digits,
  // and text after the end.
  for (const char* bad : {"yesterday", "2025-02-30T00:00:00Z", "2025-03-14T09:26:53", "2025-03-14T09:26:53.Z",
                          "2025-03-14T09:26:53Z trailing"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

// Entries made one after another carry the zone set at the time, even within one second.
TEST(NowText, FollowsTheTimeZoneSetting) {
  const char* before = std::getenv("TZ");
  // The value is copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  // POSIX zone strings count hours west of UTC, so their sign is the reverse of the printed
  // offset: XYZ-05:30 prints +05:30. UTC0 comes back at the end to show that an earlier zone can
  // return.
  for (const auto& [zone, offset] : {std::pair{"UTC0", "+00:00"}, std::pair{"XYZ-05:30", "+05:30"},
                                     std::pair{"ABC+03", "-03:00"}, std::pair{"UTC0", "+00:00"}}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_TRUE(now_text().ends_with(offset)) << zone << " " << now_text();
  }
  // TZ belongs to the whole process, so it is put back, or removed if it was never set, before
  // other tests run.
  if (kept) ::setenv("TZ", kept->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ActivityTest, ClosedDriveRecordsNothingAndReadsClosed) {
  fs::remove(drive().config_file());
  // Success from record doesn't mean a line exists: on a closed drive it returns ok and creates no
  // log, while read reports Closed.
  EXPECT_TRUE(record(drive(), Event::make("a", "ls", "x")));
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_TRUE(read(drive()).error().is<error::Closed>());
}

// During a call the log is opened from the drive folder the call holds: the entry goes
// beside what the call read, and a log that is missing is made as without it.
TEST_F(ActivityTest, ACallsEntryGoesToTheLogOfTheFolderItHolds) {
  {
    files::HeldRoot held(root());
    ASSERT_TRUE(record(drive(), Event::make("a", "ls", "first")));
    ASSERT_TRUE(record(drive(), Event::make("a", "ls", "second")));
  }
  EXPECT_EQ(read(drive())->size(), 2u);
  struct stat info {};
  ASSERT_EQ(::stat(log().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const fs::path moved = root().parent_path() / "moved";
  {
    // The root is held before it is renamed, and a fresh drive is then built at the old path. An
    // entry that followed the path would land in the new log; one that followed the held folder
    // lands in the moved one.
    files::HeldRoot held(root());
    fs::rename(root(), moved);
    fs::create_directories(drive().program_folder());
    // The replacement needs a config file to count as open, since a drive without one records
    // nothing.
    testing::write_file(drive().config_file(), "");
    testing::write_file(log(), "");
    ASSERT_TRUE(record(drive(), Event::make("a", "ls", "third")));
  }
  EXPECT_EQ(testing::read_file(log()), "");
  const std::string text = testing::read_file(moved / ".pemrik" / "activity.jsonl");
  // The two earlier entries moved along with the folder, and the third joined them.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(R"("detail":"third")"), std::string::npos);
}

TEST_F(ActivityTest, EightProcessesAppendEightThousandWholeLines) {
  ASSERT_TRUE(testing::in_processes(8, [&](int child) {
    for (int i = 0; i < 1000; ++i) {
      // The long padding makes each line over 200 bytes, and the child and call numbers make each
      // path unique across the 8 x 1000 entries.
      Event event = Event::make(fmt::format("app-{}", child), "grep", fmt::format("call {} {}", i, std::string(200, 'z')));
      event.paths = {fmt::format("/work/{}/{}", child, i)};
      if (!record(drive(), std::move(event))) return false;
    }
    return true;
  }));
  const std::string text = testing::read_file(log());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8000);
  auto events = read(drive());
  ASSERT_TRUE(events);
  // The newline count alone would miss lines whose bytes got mixed, but read skips those. The
  // distinct paths then show that no entry replaced or repeated another.
  EXPECT_EQ(events->size(), 8000u);
  std::set<std::string> distinct;
  for (const auto& event : *events) distinct.insert(event.paths.at(0));
  EXPECT_EQ(distinct.size(), 8000u);
}

}  // namespace
}  // namespace pemrik_core::activity
