/*
 * Checks what stat reports for a path and which paths it refuses, first for files on disk and then
 * for items of a live mount. A path is matched without regard to case, held against the caller's
 * rights, and described in its true spelling, while errors keep the spelling asked for. The live
 * tests add a mount through a process-wide hook on top of the same drive fixture. The helpers next
 * to stat, namely start_folder, file_uri, way_to_live and the listing rows, are checked along the
 * way.
 */
#include "pemrik_core/tools/stat.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::tools {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;
using walk::Kind;
using walk::TextSource;

// The parse result is dereferenced unchecked, so pass only well-formed drive paths.
VPath path(std::string_view text) { return *vpath::parse(text); }

class StatTest : public DriveTest {
protected:
  // Builds the rights of an app that sees just the allowed folders, less the denied ones. With no
  // deny list, everything below an allowed folder is open.
  Access app(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
    access::AppRights rights{"scout", "Scout", {}, {}};
    for (auto& text : allow) rights.allow.push_back(path(text));
    for (auto& text : deny) rights.deny.push_back(path(text));
    return Access::of_app(rights);
  }
};

TEST_F(StatTest, StatDescribesFoldersAndFiles) {
  // Gives the personal folder the display name "Personal". The loose folder gets no such entry, so
  // its vault is later reported under the plain folder name.
  edit([](config::Config& settings) { settings.vault.push_back({std::nullopt, "", "personal", "Personal", false}); });
  testing::write_file(root() / "personal/gmail/me/2024/05/a.md", "---\ntitle: A\n---\nbody");
  testing::write_file(root() / "loose/Report.PDF", "%PDF-1.4");
  // The album names one file that exists and one that does not, which is what the item count below
  // depends on.
  testing::write_file(root() / "loose/Trip.ALBUM",
                      R"({"title":"Trip \"north\"","created":"2026-05-12T12:00:00+00:00","items":[)"
                      R"({"path":"/loose/Report.PDF","content_id":"1"},{"path":"/loose/gone.jpg","content_id":"2"}]})");
  testing::write_file(root() / "loose/Broken.album", "not an album");

  auto top = stat(drive(), Access::owner(), VPath{});
  ASSERT_TRUE(top) << top.error().message();
  EXPECT_EQ(top->path, VPath{});
  EXPECT_FALSE(top->vault);
  EXPECT_EQ(top->items, 3u);  // persona, personal, loose
  // The same top folder counts 1 for this app, because items are counted after the rights are
  // applied.
  EXPECT_EQ(stat(drive(), app({"/personal"}), VPath{})->items, 1u);

  // Folder and file are both asked for in the wrong case. Vault, service and account come from the
  // first three parts of the path: personal, gmail, me.
  auto mail = stat(drive(), Access::owner(), path("/PERSONAL/gmail/me/2024/05/A.md"));
  ASSERT_TRUE(mail) << mail.error().message();
  EXPECT_EQ(mail->path, path("/personal/gmail/me/2024/05/a.md"));
  EXPECT_EQ(mail->kind, Kind::File);
  EXPECT_EQ(mail->vault, "Personal");
  EXPECT_EQ(mail->service, "gmail");
  EXPECT_EQ(mail->account, "me");
  EXPECT_EQ(mail->file_type, "text/markdown");
  EXPECT_EQ(mail->text, TextSource::Original);
  // The whole file counts, front matter included: 4 + 9 + 4 + 4 bytes.
  EXPECT_EQ(mail->size, 21u);
  // Header values are held as JSON texts, quotes included. to_json parses them back, so the output
  // has "A" and not a string with quotes inside it.
  EXPECT_EQ(mail->headers, (std::vector<std::pair<std::string, std::string>>{{"title", "\"A\""}}));
  EXPECT_EQ(to_json(*mail)["headers"].dump(), R"({"title":"A"})");

  auto report = stat(drive(), Access::owner(), path("/loose/Report.PDF"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->vault, "loose");
  EXPECT_EQ(report->file_type, "application/pdf");
  // No text source is set for this PDF, and the field is empty instead of the call failing.
  EXPECT_FALSE(report->text);

  auto album = stat(drive(), Access::owner(), path("/loose/Trip.ALBUM"));
  ASSERT_TRUE(album);
  // On disk the album is a file, but it is described as a folder: it has items and no size. The
  // ending is recognised in capitals too.
  EXPECT_EQ(album->kind, Kind::Folder);
  EXPECT_EQ(album->file_type, "application/x-pemrik-album");
  EXPECT_FALSE(album->size);
  // Its title and date as JSON texts, and the files it names that are there to read.
  EXPECT_EQ(album->headers, (std::vector<std::pair<std::string, std::string>>{
                                {"title", R"("Trip \"north\"")"}, {"created", R"("2026-05-12T12:00:00+00:00")"}}));
  // gone.jpg is not on the drive, so one of the two named items counts.
  EXPECT_EQ(album->items, 1u);
  auto broken = stat(drive(), Access::owner(), path("/loose/Broken.album"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "This album could not be read.");

  // What an app may not see is missing, named as it was asked for.
  auto hidden = stat(drive(), app({"/personal"}), path("/Loose/Report.PDF"));
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().message(), "not found: /Loose/Report.PDF");

  const auto json = to_json(*report);
  std::vector<std::string> keys;
  // Collects the keys as written to pin both their order and that fields without a value, such as
  // text here, are left out instead of being written as null.
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "kind", "size", "modified", "vault", "service", "file_type"}));
}

TEST_F(StatTest, StartFolderRefusesFiles) {
  testing::write_file(root() / "work/a.md", "x");
  // On success the folder comes back in its disk spelling; the two errors below repeat the path as
  // typed.
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/WORK")), path("/work"));
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/Work/A.md")).error().message(), "/Work/A.md is not a folder");
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/nope")).error().message(), "not found: /nope");
}

TEST(FileUri, PercentEncodesUnsafeBytes) {
  // Slashes stay, while the space and # are encoded; a bare # would start a fragment and cut the
  // file name short.
  EXPECT_EQ(file_uri("/Users/me/My File#1.txt"), "file:///Users/me/My%20File%231.txt");
  // A relative path gets a leading slash, and é is encoded byte by byte from its two UTF-8 bytes.
  EXPECT_EQ(file_uri("relative/\xc3\xa9"), "file:///relative/%C3%A9");
}

// Adds one live mount at /work/Linked/Feed to the drive. Neither work nor Linked is created on
// disk, so these folders exist only because the mount lies below them. The hook and the cache are
// process-wide, so both are reset after each test, and the cache is also cleared before, lest an
// earlier listing be reused.
class LiveMountTest : public StatTest {
protected:
  void SetUp() override {
    StatTest::SetUp();
    live::clear_cache();
    // A live source of one file and one folder at its top; the file has no size listed.
    auto source = std::make_shared<testing::MemorySource>("Fixed");
    live::LiveDoc& notes = source->docs[{"Notes.md"}];
    notes.text = "hello";
    notes.modified = "2026-01-02T03:04:05Z";
    notes.link = "https://example.test/notes";
    // The value is a JSON text like the headers of a disk file, so the inner quotes belong to it.
    notes.fields["title"] = "\"Notes\"";
    source->folders = {{"Sub"}};
    // The source is captured by shared pointer, so it lives as long as the hook does, beyond the
    // end of SetUp.
    live::set_link_mounts([source](const Drive&, const config::Config&) {
      return std::vector<live::Mount>{{path("/work/Linked/Feed"), source}};
    });
  }
  void TearDown() override {
    live::set_link_mounts(nullptr);
    live::clear_cache();
    StatTest::TearDown();
  }
};

TEST_F(LiveMountTest, WayToLiveSpellsTheMountsFolder) {
  // Answers for folders above a mount, in the mount's spelling, and gives an empty path for the
  // top of the drive. Paths that lead to no mount yield nothing.
  EXPECT_EQ(live::way_to_live(drive(), path("/WORK")), path("/work"));
  EXPECT_EQ(live::way_to_live(drive(), path("/work/linked")), path("/work/Linked"));
  EXPECT_EQ(live::way_to_live(drive(), path("/")), VPath());
  EXPECT_FALSE(live::way_to_live(drive(), path("/persona")));
  EXPECT_FALSE(live::way_to_live(drive(), path("/work/Linked/Feed")));  // the mount itself is not below
}

TEST_F(LiveMountTest, StatOfFoldersOnTheWayAndInsideTheMount) {
  auto way = stat(drive(), Access::owner(), path("/work/linked"));
  ASSERT_TRUE(way) << way.error().message();
  EXPECT_EQ(way->path, path("/work/Linked"));
  EXPECT_EQ(way->kind, Kind::Folder);
  EXPECT_EQ(way->vault, "work");
  EXPECT_EQ(way->service, "Linked");
  // The one item is Feed, the next step towards the mount.
  EXPECT_EQ(way->items, 1u);
  // There is no folder on disk to take a time from.
  EXPECT_FALSE(way->modified);

  auto mount = stat(drive(), Access::owner(), path("/Work/Linked/feed"));
  ASSERT_TRUE(mount) << mount.error().message();
  EXPECT_EQ(mount->path, path("/work/Linked/Feed"));
  EXPECT_EQ(mount->kind, Kind::Folder);
  EXPECT_EQ(mount->account, "Feed");
  // Notes.md and Sub, as the source lists them.
  EXPECT_EQ(mount->items, 2u);
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/work/linked/feed")), path("/work/Linked/Feed"));

  // A folder that exists on disk also lists the mount folders below it.
  std::filesystem::create_directories(root() / "work");
  // The new folder is empty on disk, so the single item is Linked, added from the mount.
  EXPECT_EQ(stat(drive(), Access::owner(), path("/work"))->items, 1u);
}

TEST_F(LiveMountTest, StatOfALiveFileReadsItThroughTheSource) {
  // Size and text come from reading the document, while the time, link and title are those set on
  // the source.
  auto file = stat(drive(), Access::owner(), path("/work/Linked/Feed/Notes.md"));
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->kind, Kind::File);
  EXPECT_EQ(file->size, 5u);  // no size listed: the text's length
  EXPECT_EQ(file->modified, "2026-01-02T03:04:05Z");
  EXPECT_EQ(file->file_type, "text/markdown");
  EXPECT_EQ(file->text, TextSource::Live);
  EXPECT_EQ(file->link, "https://example.test/notes");
  EXPECT_EQ(file->headers, (std::vector<std::pair<std::string, std::string>>{{"title", "\"Notes\""}}));
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/work/Linked/Feed/Notes.md")).error().message(),
            "/work/Linked/Feed/Notes.md is not a folder");
}

TEST_F(LiveMountTest, WhatTheAppMayNotSeeOrIsNowhereIsNotFound) {
  // The folder on the way, the mount and the file are all hidden alike, so the app does not learn
  // that a mount exists.
  for (const char* text : {"/work/Linked", "/work/Linked/Feed", "/work/Linked/Feed/Notes.md"}) {
    auto hidden = stat(drive(), app({"/persona"}), path(text));
    ASSERT_FALSE(hidden) << text;
    EXPECT_EQ(hidden.error().message(), std::string("not found: ") + text);
  }
  EXPECT_EQ(stat(drive(), Access::owner(), path("/work/Other")).error().message(), "not found: /work/Other");
  // Inside a mount the error names the path relative to the mount, unlike the full drive path in
  // the line before.
  EXPECT_EQ(stat(drive(), Access::owner(), path("/work/Linked/Feed/Gone.md")).error().message(),
            "not found: Gone.md");
}

TEST_F(LiveMountTest, ListingRowsAreLiveOnlyOutsideTheDriveOrInAMount) {
  // The metadata is made up and says "file" each time, so the differing answers come from the
  // paths alone.
  disk::Metadata file;
  file.type = disk::Metadata::Type::File;
  EXPECT_TRUE(entry(drive(), path("/work/Linked/Feed/Notes.md"), file).live);
  fs::create_directories(root() / "persona");
  // The link's target does not exist, but the link itself lies in the drive. A check that followed
  // links would wrongly take it for live.
  fs::create_symlink(root() / "persona/gone.md", root() / "persona/broken.md");
  EXPECT_FALSE(entry(drive(), path("/persona/broken.md"), file).live);
  // Here a disk location is passed in as well, yet the row stays live because the drive path is
  // inside the mount.
  EXPECT_TRUE(entry_at(drive(), path("/work/Linked/Feed/Notes.md"), "/elsewhere/Notes.md", file).live);
}

}  // namespace
}  // namespace pemrik_core::tools
