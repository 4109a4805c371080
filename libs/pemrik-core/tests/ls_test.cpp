#include "pemrik_core/tools/ls.hpp"

#include "app_drive_fixture.hpp"
#include "pemrik_core/format/listing.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/tools/stat.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::tools {
namespace {

using testing::vp;
using testing::write_file;

class LsTest : public testing::AppDriveTest {
protected:
  // The listing as the app reads it, or the error sentence.
  std::string shown(const Access& access, std::string_view folder) {
    auto rows = ls(drive(), access, vp(folder));
    if (!rows) return rows.error().message();
    return format::entries(vp(folder), *rows);
  }
};

// Folders above the allowed one list just the step that leads down to it. The folder private/ lies
// in /work/projects but is left out without a trace.
TEST_F(LsTest, AnAppSeesOnlyItsAllowedFolderAndTheWayDownToIt) {
  EXPECT_EQ(shown(scout(), "/"), "work/\n");
  EXPECT_EQ(shown(scout(), "/work"), "projects/\n");
  EXPECT_EQ(shown(scout(), "/work/projects"),
            "notes/\n"
            "Plan.md          15 B  2026-05-12\n"
            "report.pdf       22 B  2026-05-12\n");
  // Another spelling of the same folder lists the same rows.
  EXPECT_EQ(shown(scout(), "/WORK/Projects"), shown(scout(), "/work/projects"));
}

TEST_F(LsTest, TheOwnerSeesEveryVaultAndRootFilesButNeverTheProgramFolder) {
  write_file(root() / "loose.txt", "x");
  const std::string listing = shown(Access::owner(), "/");
  EXPECT_NE(listing.find("personal/\n"), std::string::npos);
  EXPECT_NE(listing.find("work/\n"), std::string::npos);
  EXPECT_NE(listing.find("loose.txt"), std::string::npos);
  EXPECT_EQ(listing.find(".pemrik"), std::string::npos);
  // The owner does see private/, so its absence from the app's listing comes from access and not
  // from the disk.
  EXPECT_NE(shown(Access::owner(), "/work/projects").find("private/"), std::string::npos);
}

TEST_F(LsTest, HiddenPlacesAreReportedExactlyLikeMissingOnes) {
  for (const char* hidden : {"/work/projects/private", "/work/projects/PRIVATE", "/work/other", "/personal"}) {
    auto rows = ls(drive(), scout(), vp(hidden));
    ASSERT_FALSE(rows) << hidden;
    // The error repeats the path in the caller's spelling, as it does for a folder that doesn't
    // exist. Another kind of error would tell the app that the place is there.
    EXPECT_EQ(rows.error(), Error(error::NotFound{hidden}));
  }
  EXPECT_EQ(shown(scout(), "/work/projects/nothing"), "not found: /work/projects/nothing");
  EXPECT_EQ(shown(scout(), "/work/projects/Plan.md"), "/work/projects/Plan.md is not a folder");
}

TEST_F(LsTest, FoldersComeFirstThenNamesWithoutCase) {
  write_file(root() / "work/projects/notes/Zeta.md", "z");
  write_file(root() / "work/projects/notes/alpha.md", "a");
  std::filesystem::create_directories(root() / "work/projects/notes/Beta");
  write_file(root() / "work/projects/notes/odd:name.md", "skipped");
  auto rows = ls(drive(), scout(), vp("/work/projects/notes"));
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (const auto& row : *rows) names.push_back(row.name);
  // The fixture supplies a.md. In byte order Zeta.md would come before it, since capitals sort
  // first. The name with a colon is left out of the rows.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "a.md", "alpha.md", "Zeta.md"}));
  EXPECT_TRUE((*rows)[1].searchable);
  EXPECT_EQ(shown(scout(), "/work/projects/notes/Beta"), "/work/projects/notes/Beta is empty.");
}

TEST_F(LsTest, AnAlbumListsTheFilesItNamesThatTheAppMayRead) {
  file("work/projects/photos/b.jpg", "jpeg");
  file("work/projects/photos/A.jpg", "jpeg!");
  file("work/projects/photos/Other.album", "{}");
  // Two of the six items are listed. gone.jpg isn't on disk, /work/other is closed to this app,
  // B.JPG repeats b.jpg in another case, and Other.album is left out although it exists. An item
  // may be an object, with its keys in either order and extra ones ignored, or an array of path
  // and content id.
  write_file(root() / "work/projects/Trip.ALBUM",
             R"({"title":"Trip","created":"2026-05-12T12:00:00+00:00","items":[)"
             R"({"path":"/work/projects/photos/b.jpg","content_id":"1"},)"
             R"({"path":"/work/projects/photos/gone.jpg","content_id":"2"},)"
             R"({"path":"/work/other/x.md","content_id":"3"},)"
             R"({"path":"/WORK/projects/photos/B.JPG","content_id":"1"},)"
             R"(["/work/projects/photos/Other.album","4"],)"
             R"({"content_id":"5","path":"/work/projects/photos/A.jpg","note":"kept"}]})");
  EXPECT_EQ(shown(scout(), "/work/projects/trip.album"), "A.jpg        5 B  2026-05-12\nb.jpg        4 B  2026-05-12\n");

  struct Case {
    const char* bytes;
    const char* sentence;
  };
  // An empty array lacks the album's fields; a repeated key or a path with .. also makes the whole
  // album unreadable. The last case is valid: title, created and items written as a three-part
  // array, with no items in it.
  for (const Case& c : {Case{"[]", "This album could not be read."},
                        Case{R"({"title":"a","title":"b","created":"","items":[]})", "This album could not be read."},
                        Case{R"({"title":"a","created":"","items":[{"path":"/a/../b","content_id":""}]})",
                             "This album could not be read."},
                        Case{R"(["a","",[]])", "/work/projects/Bad.album is empty."}}) {
    write_file(root() / "work/projects/Bad.album", c.bytes);
    EXPECT_EQ(shown(scout(), "/work/projects/Bad.album"), c.sentence) << c.bytes;
  }
  // A folder named like an album is listed as a folder.
  std::filesystem::create_directories(root() / "work/projects/Folder.album");
  EXPECT_EQ(shown(scout(), "/work/projects/Folder.album"), "/work/projects/Folder.album is empty.");
}

TEST_F(LsTest, AStandInShowsTheSizeOfItsOriginal) {
  file("work/projects/photos/beach.jpg", "");
  auto index = standins::load(drive());
  ASSERT_TRUE(index);
  // The file on disk has 0 bytes, and this entry supplies the size shown: 2'500'000 bytes as 2.5
  // MB. Its time, 1'778'587'200, is noon UTC on 2026-05-12. empty.jpg has no entry, so its own 0 B
  // is shown.
  index->evicted[vp("/work/projects/photos/beach.jpg")] =
      location::SavedFile{"work/projects/photos/beach.jpg", 2'500'000, 1'778'587'200, std::string(64, 'a'), false, {}, false};
  ASSERT_TRUE(standins::save(drive(), *index));
  file("work/projects/photos/empty.jpg", "");
  EXPECT_EQ(shown(scout(), "/work/projects/photos"), "beach.jpg     2.5 MB  2026-05-12\nempty.jpg        0 B  2026-05-12\n");
}

// A source answering from a fixed folder tree.
class TreeSource : public live::LiveSource {
public:
  std::string name() const override { return "tree"; }
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override {
    // Only the source's top folder answers; a deeper one fails, which gives the mount test its
    // last error.
    if (folder.empty())
      return std::vector<live::LiveEntry>{live::LiveEntry::file("inbox.md", 12, "2026-01-02T03:04:05+00:00"),
                                          live::LiveEntry::file("PLAN.md", 3), live::LiveEntry{"Later", false, {}, {}}};
    return fail(error::Live{"the service did not answer"});
  }
  Result<live::LiveDoc> read(const live::Names& path) const override {
    return live::LiveDoc{"live text of " + live::joined(path) + "\n", {}, {}, {}, {}, {}};
  }
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery&) const override { return std::vector<live::LiveHit>{}; }
};

struct FixedMounts : live::MountProvider {
  std::vector<live::Mount> mounts(const Drive&) const override { return list; }
  std::vector<live::Mount> list;
};

TEST_F(LsTest, LiveMountsAddTheirRowsBelowDiskRows) {
  auto provider = std::make_shared<FixedMounts>();
  auto source = std::make_shared<TreeSource>();
  // One source serves both mounts: the first overlaps a folder on disk, the second has no disk
  // rows beside it.
  provider->list = {live::Mount{vp("/work/projects"), source}, live::Mount{vp("/mail/gmail"), source}};
  live::install_global(provider);

  // The disk's Plan.md wins over the live PLAN.md; live rows are marked live.
  auto rows = ls(drive(), scout(), vp("/work/projects"));
  ASSERT_TRUE(rows);
  EXPECT_EQ(format::entries(vp("/work/projects"), *rows),
            "Later/\n"
            "notes/\n"
            "inbox.md         12 B  2026-01-02\n"
            "Plan.md          15 B  2026-05-12\n"
            "report.pdf       22 B  2026-05-12\n");
  EXPECT_TRUE(rows->front().live);
  EXPECT_FALSE(rows->back().live);

  // A vault that exists only because a source is mounted inside it still lists.
  EXPECT_EQ(shown(Access::owner(), "/mail"), "gmail/\n");
  EXPECT_NE(shown(Access::owner(), "/").find("mail/\n"), std::string::npos);
  // With no disk file to give way to, PLAN.md is listed, and having no time it leaves the date
  // column blank.
  EXPECT_EQ(shown(Access::owner(), "/Mail/GMAIL"), "Later/\ninbox.md       12 B  2026-01-02\nPLAN.md         3 B  \n");
  // A failing source with nothing on disk is the answer.
  EXPECT_EQ(shown(Access::owner(), "/mail/gmail/Later"), "the service did not answer");
}

TEST(NewestFirst, OrdersByTimeWithFarFutureAndUndatedLast) {
  const auto at = [](std::chrono::system_clock::duration from_now) {
    // Rounding down to whole seconds keeps the text for zero hours from lying after now.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + from_now);
    return *local_time_text(seconds.time_since_epoch().count());
  };
  using std::chrono::hours;
  std::vector<Entry> rows(5);
  rows[0].name = "yesterday", rows[0].modified = at(-hours(24));
  rows[1].name = "undated";
  rows[2].name = "in five days", rows[2].modified = at(hours(24 * 5));
  rows[3].name = "today", rows[3].modified = at(hours(0));
  rows[4].name = "garbled", rows[4].modified = "soon";
  // A date five days ahead doesn't lead the list but follows the past ones. Text that is no time
  // counts as undated, and the two undated rows keep the order they came in.
  newest_first(rows);
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"today", "yesterday", "in five days", "undated", "garbled"}));
}

}  // namespace
}  // namespace pemrik_core::tools
