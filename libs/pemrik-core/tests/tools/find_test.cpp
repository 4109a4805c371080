/*
 * Runs find over a small test drive, as the owner and as an app with narrower rights, and compares
 * paths, rendered text or error messages. Most tests start from at(folder), set the conditions
 * they need and collect paths through found, which keeps the result's order, so order is checked
 * along with content. The live test also installs a mount provider in global state and has to take
 * it out again. The last two tests call the time parser and the newest-first sort directly,
 * without a drive.
 */
#include "pemrik_core/tools/find.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/render/find.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core_testing/memory_source.hpp"
#include "tool_drive_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::tools {
namespace {

using namespace std::chrono;
using testing::drive_path;

class FindTest : public testing::ToolDriveTest {
protected:
  std::vector<std::string> found(const Access& access, FindOptions options) {
    auto result = find(drive(), access, options);
    // ASSERT_TRUE can't be used in a function that returns a value, so a failure is recorded here
    // and the check below keeps the missing result from being read.
    EXPECT_TRUE(result) << result.error().message();
    std::vector<std::string> out;
    if (result)
      for (const auto& entry : result->entries) out.push_back(entry.path.str());
    return out;
  }
  static FindOptions at(std::string_view folder) {
    FindOptions options;
    options.path = drive_path(folder);
    return options;
  }
};

TEST_F(FindTest, ByGlobInWalkOrderAndRendered) {
  auto options = at("/");
  // The upper-case pattern finds names ending in .md, so globs ignore letter case.
  options.name = "*.MD";
  EXPECT_EQ(found(Access::owner(), options),
            (std::vector<std::string>{"/persona/about-me.md", "/personal/journal/2024-05.md", "/work/gmail/alex/2024/a.md",
                                      "/work/gmail/alex/2024/b.md", "/work/gmail/sam/c.md", "/work/projects/plan.md",
                                      "/work/projects/private/secret.md"}));
  // The app sees only its allowed folder, and nothing of the denied one below it.
  options.name = "*";
  // "*" matches folders too; the kind leaves just the files to compare.
  options.kind = walk::Kind::File;
  const auto result = find(drive(), app(), options);
  ASSERT_TRUE(result);
  EXPECT_EQ(render::find(*result),
            "/work/projects/notes.txt  (6 B, 2024-06-02)\n/work/projects/plan.md  (55 B, 2024-05-10)\n");
  // An unclosed bracket is a pattern error, not a search that finds nothing.
  options.name = "[oops";
  EXPECT_TRUE(find(drive(), app(), options).error().is<error::Pattern>());
}

TEST_F(FindTest, HiddenFoldersAreReportedExactlyLikeMissingOnes) {
  // /work/nowhere is the truly missing one to compare with. The message repeats the path as the
  // caller spelled it, so Private does not come back as the name on disk.
  for (const auto* folder : {"/work/projects/private", "/work/projects/Private", "/personal", "/work/nowhere"}) {
    const auto result = find(drive(), app(), at(folder));
    ASSERT_FALSE(result) << folder;
    EXPECT_EQ(result.error().message(), std::string("not found: ") + folder);
  }
  // A file the app may see gets a different answer, since its existence is no secret.
  const auto file = find(drive(), app(), at("/work/projects/plan.md"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "/work/projects/plan.md is not a folder");
}

TEST_F(FindTest, KindsCountAlbumsAsFolders) {
  auto options = at("/personal");
  options.kind = walk::Kind::Folder;
  const auto folders = find(drive(), Access::owner(), options);
  ASSERT_TRUE(folders);
  EXPECT_EQ(render::find(*folders), "/personal/journal/\n/personal/trip.album/\n");
  options.kind = walk::Kind::File;
  EXPECT_EQ(found(Access::owner(), options), std::vector<std::string>{"/personal/journal/2024-05.md"});
}

TEST_F(FindTest, DatesUseMonthDocumentsPeriodsAndOtherwiseTheModificationDay) {
  auto options = at("/");
  options.kind = walk::Kind::File;
  // 2024-05.md stands for the whole of May, which overlaps a range starting on May 20. plan.md,
  // modified on May 10, falls outside it, and notes.txt, modified on June 2, is inside.
  options.after = year{2024} / May / 20;
  options.before = year{2024} / June / 3;
  EXPECT_EQ(found(Access::owner(), options),
            (std::vector<std::string>{"/personal/journal/2024-05.md", "/work/projects/notes.txt"}));
  // The end date of June 3 still applies. May ends before the new start, so the month document
  // drops out.
  options.after = year{2024} / June / 1;
  EXPECT_EQ(found(Access::owner(), options), std::vector<std::string>{"/work/projects/notes.txt"});
}

TEST_F(FindTest, HeaderConditions) {
  struct Case {
    std::string key, value;
    std::vector<std::string> owner;
  };
  // An empty value asks only that the header is there: title finds both files, missing finds none.
  // A value narrows the match, as "sec" does, and the header's name is compared without case.
  const std::vector<Case> cases = {
      {"tags", "travel", {"/work/projects/plan.md"}},
      {"title", "", {"/work/projects/plan.md", "/work/projects/private/secret.md"}},
      {"Title", "sec", {"/work/projects/private/secret.md"}},
      {"tags", "3", {"/work/projects/plan.md"}},
      {"missing", "", {}},
  };
  for (const auto& c : cases) {
    auto options = at("/work");
    options.headers = {{c.key, c.value}};
    EXPECT_EQ(found(Access::owner(), options), c.owner) << c.key << "=" << c.value;
  }
  // The owner's search for title also finds secret.md; the app's must not, or a header search
  // would reveal a denied file.
  auto options = at("/");
  options.headers = {{"title", ""}};
  EXPECT_EQ(found(app(), options), std::vector<std::string>{"/work/projects/plan.md"});
}

TEST_F(FindTest, LimitsAndMore) {
  auto options = at("/");
  options.name = "*.md";
  options.limit = 2;
  auto cut = find(drive(), Access::owner(), options);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->entries.size(), 2u);
  EXPECT_TRUE(cut->more);
  // Cuts the text from its last ellipsis, which leaves only the closing note to compare.
  EXPECT_EQ(render::find(*cut).substr(render::find(*cut).rfind("\u2026")),
            "\u2026 more results not shown; narrow the folder, name or dates.\n");
  options.limit = 7;  // exactly the number of matches
  cut = find(drive(), Access::owner(), options);
  EXPECT_EQ(cut->entries.size(), 7u);
  EXPECT_FALSE(cut->more);
  // The name pattern set above still applies, so the oldest .md file under /work comes first and
  // the others are reported by more.
  options.path = drive_path("/work");
  options.sort = walk::Sort::Oldest;
  options.limit = 1;
  cut = find(drive(), Access::owner(), options);
  EXPECT_EQ(cut->entries.at(0).path.str(), "/work/gmail/alex/2024/a.md");
  EXPECT_TRUE(cut->more);

  // Having no entries decides the text, even when more is set.
  FindResult none;
  none.more = true;
  EXPECT_EQ(render::find(none), "Nothing found.");
}

TEST_F(FindTest, NewestFirstPutsFarFutureFilesLast) {
  const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // Two days ahead would make a.md the newest by plain time order. It has to come last instead, so
  // that a wrong clock can't hold the top place.
  touch("/work/gmail/alex/2024/a.md", now + 2 * 86'400);
  auto options = at("/work/gmail");
  options.kind = walk::Kind::File;
  options.sort = walk::Sort::Newest;
  EXPECT_EQ(found(Access::owner(), options),
            (std::vector<std::string>{"/work/gmail/sam/c.md", "/work/gmail/alex/2024/b.md", "/work/gmail/alex/2024/a.md"}));
}

TEST_F(FindTest, NewestFirstBringsInLiveItemsUnlessHeadersAreAsked) {
  // A live source that lists nothing but knows its newest item.
  auto source = std::make_shared<testing::MemorySource>("fake");
  // The item's path is relative to its mount, so it appears as /work/gmail/live/inbox/hello.eml.
  source->newest_items = {
      {{"inbox", "hello.eml"}, live::LiveEntry::file("hello.eml", 42, "2024-01-05T08:00:00+00:00")}};
  auto provider = std::make_shared<testing::FixedMounts>();
  provider->list = {live::Mount{drive_path("/work/gmail/live"), source}};
  live::install_global(provider);
  auto options = at("/work/gmail");
  options.kind = walk::Kind::File;
  options.sort = walk::Sort::Newest;
  const auto result = find(drive(), Access::owner(), options);
  // The provider is global, and a failing ASSERT leaves the test at once. Removing it before the
  // checks keeps the mount from reaching later tests.
  live::install_global(nullptr);
  ASSERT_TRUE(result);
  // Three files on disk and the one live item.
  ASSERT_EQ(result->entries.size(), 4u);
  EXPECT_EQ(result->entries[0].path.str(), "/work/gmail/live/inbox/hello.eml");
  EXPECT_TRUE(result->entries[0].live);
  EXPECT_EQ(result->entries[0].size, 42u);

  live::install_global(provider);
  // None of the mail files on disk has a title, so the live item would be the only row if it were
  // still added.
  options.headers = {{"title", ""}};
  const auto with_headers = find(drive(), Access::owner(), options);
  live::install_global(nullptr);
  ASSERT_TRUE(with_headers);
  EXPECT_TRUE(with_headers->entries.empty());
}

TEST(FindTimes, ReadsRfc3339) {
  EXPECT_EQ(rfc3339_seconds("1970-01-01T00:00:00Z"), 0);
  // Two o'clock at +02:00 is midnight UTC, and the half second is cut off. A date without a time
  // and a month 13 give no value.
  EXPECT_EQ(rfc3339_seconds("1970-01-01T02:00:00.5+02:00"), 0);
  EXPECT_EQ(rfc3339_seconds("2024-01-05"), std::nullopt);
  EXPECT_EQ(rfc3339_seconds("2024-13-05T00:00:00Z"), std::nullopt);
}

TEST(NewestEntriesFirst, OrdersByTimeWithFarFutureAndUndatedLast) {
  const auto at = [](std::chrono::system_clock::duration from_now) {
    // Rounded down to whole seconds, so the row for today is never later than the clock read for
    // the limit below.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + from_now);
    return *calendar::local_time_text(seconds.time_since_epoch().count());
  };
  using std::chrono::hours;
  std::vector<walk::Entry> rows(5);
  rows[0].name = "yesterday", rows[0].modified = at(-hours(24));
  rows[1].name = "undated";
  rows[2].name = "in five days", rows[2].modified = at(hours(24 * 5));
  rows[3].name = "today", rows[3].modified = at(hours(0));
  rows[4].name = "garbled", rows[4].modified = "soon";
  // The limit is 24 hours ahead, so "in five days" goes behind the past rows but stays before
  // those without a usable time. "soon" can't be parsed and counts as undated; the two undated
  // rows keep the order they came in.
  newest_entries_first(rows, std::chrono::system_clock::now() + hours(24));
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"today", "yesterday", "in five days", "undated", "garbled"}));
}

}  // namespace
}  // namespace pemrik_core::tools
