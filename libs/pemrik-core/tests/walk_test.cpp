/*
 * Exercises folder walking, path resolution, stat, start folders, listing rows and a few text
 * helpers against real files in a temporary drive. The WalkTest cases write files under root(),
 * then ask for them by drive path as the owner or as an app with allow and deny lists.
 * LiveMountTest builds on the same fixture and adds a mount whose entries come from FixedSource
 * and not from disk, so the same calls can be checked on both kinds of place. The mount callback
 * and the live cache sit outside the fixture object, which is why they are set and cleared around
 * each of those tests.
 */
#include "pemrik_core/tools/walk.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/tools/text_source.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace pemrik_core::tools {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

// Dereferences the parse result unchecked, so a test may pass only text that parses as a drive
// path.
VPath path(std::string_view text) { return *vpath::parse(text); }

class WalkTest : public DriveTest {
protected:
  // Keeps the order in which walk gives its items, so comparing the result checks the order as
  // well as the set of paths.
  std::vector<std::string> walked(const Access& access, std::string_view folder) {
    std::vector<std::string> out;
    for (const auto& item : walk(drive(), access, path(folder))) out.push_back(item.path.str());
    return out;
  }
  // Builds an app's access from path texts. With no second argument nothing is denied, and
  // whatever the allow list leaves out is what the tests expect to be hidden.
  Access app(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
    access::AppRights rights{"scout", "Scout", {}, {}};
    for (auto& text : allow) rights.allow.push_back(path(text));
    for (auto& text : deny) rights.deny.push_back(path(text));
    return Access::of_app(rights);
  }
};

// Only notes.md may remain of /work. The folder odd:name is no valid drive path, so the well-named
// inside.md below it goes too, and a link is left out whether it points to a folder or to a file.
TEST_F(WalkTest, SkipsHiddenNamesLinksAndNamesThatAreNoDrivePaths) {
  testing::write_file(root() / "work/.DS_Store", "x");
  testing::write_file(root() / "work/.cache/a", "x");
  testing::write_file(root() / "work/notes.md", "x");
  testing::write_file(root() / "work/odd:name/inside.md", "x");
  testing::write_file(root() / "outside/secret.md", "x");
  fs::create_symlink(root() / "outside", root() / "work/linked");
  fs::create_symlink(root() / "work/notes.md", root() / "work/link.md");
  EXPECT_EQ(walked(Access::owner(), "/work"), std::vector<std::string>{"/work/notes.md"});
  for (const auto& name : walked(Access::owner(), "/")) EXPECT_FALSE(name.starts_with("/.pemrik")) << name;
}

TEST_F(WalkTest, GoesDepthFirstInByteOrder) {
  testing::write_file(root() / "v/b/1.md", "x");
  testing::write_file(root() / "v/B/2.md", "x");
  testing::write_file(root() / "v/a", "x");
  // Capitals sort before small letters by byte: B is 0x42, a is 0x61 and b is 0x62. A folder comes
  // right before its own contents, so /v/B/2.md precedes /v/a.
  EXPECT_EQ(walked(Access::owner(), "/v"), (std::vector<std::string>{"/v/B", "/v/B/2.md", "/v/a", "/v/b", "/v/b/1.md"}));
}

TEST_F(WalkTest, ShowsAnAppOnlyItsAllowedPlacesAndPrunesDeniedSpellings) {
  testing::write_file(root() / "work/projects/plan.md", "x");
  testing::write_file(root() / "work/projects/Private/a.md", "x");
  testing::write_file(root() / "work/projects/private/b.md", "x");
  testing::write_file(root() / "work/other/c.md", "x");
  testing::write_file(root() / "home/d.md", "x");
  // /work is listed because it leads to the allowed folder, while its other child and /home are
  // not. The denied spelling PRIVATE matches no name on disk exactly, yet it has to prune both
  // Private and private with their contents.
  EXPECT_EQ(walked(app({"/work/projects"}, {"/work/projects/PRIVATE"}), "/"),
            (std::vector<std::string>{"/work", "/work/projects", "/work/projects/plan.md"}));
}

TEST_F(WalkTest, ExcludedFoldersAreHiddenFromAppsButNotFromTheOwner) {
  testing::write_file(root() / "work/secret/a.md", "x");
  testing::write_file(root() / "work/b.md", "x");
  // The exclusion must win over the app's allow list, which covers the whole of /work. The owner's
  // walk still enters the folder.
  ASSERT_TRUE(modes::set_mode(drive(), "/work/secret", modes::Mode::Excluded));
  EXPECT_EQ(walked(app({"/work"}), "/work"), std::vector<std::string>{"/work/b.md"});
  EXPECT_EQ(walked(Access::owner(), "/work"),
            (std::vector<std::string>{"/work/b.md", "/work/secret", "/work/secret/a.md"}));
}

TEST_F(WalkTest, ResolveFindsTheSpellingOnDisk) {
  testing::write_file(root() / "personal/notes.md", "x");
  testing::write_file(root() / "both/Notes.md", "x");
  testing::write_file(root() / "both/notes.md", "x");
  fs::create_symlink(root() / "personal", root() / "linkvault");
  // Both the folder and the file are asked for in the wrong case, and the answer carries the
  // spelling found on disk for each part.
  EXPECT_EQ(resolve(drive(), path("/Personal/Notes.MD")), path("/personal/notes.md"));
  // Where two names differ only in case, the exact spelling is preferred. A spelling that matches
  // neither exactly may give either one, so the check below accepts both.
  EXPECT_EQ(resolve(drive(), path("/both/notes.md")), path("/both/notes.md"));
  const auto either = resolve(drive(), path("/both/NOTES.md"));
  ASSERT_TRUE(either);
  EXPECT_TRUE(*either == path("/both/notes.md") || *either == path("/both/Notes.md"));
  // Asked before the folder exists, so the later look-up also shows that this miss isn't
  // remembered.
  EXPECT_EQ(resolve(drive(), path("/Cafe\u0301")), std::nullopt);
  fs::create_directories(root() / "Caf\u00e9");
  // The request has a small c and an e followed by a combining accent, while the disk has a
  // capital C and the single character U+00E9. Matching has to bridge both differences.
  EXPECT_EQ(resolve(drive(), path("/cafe\u0301")), path("/Caf\u00e9"));
  // The link leads to a folder that does hold notes.md, so finding nothing shows that resolve
  // doesn't go through links.
  EXPECT_EQ(resolve(drive(), path("/linkvault/notes.md")), std::nullopt);
  EXPECT_EQ(resolve(drive(), path("/personal/missing.md")), std::nullopt);
  // The empty path is the top of the drive and resolves to itself, not to nothing.
  EXPECT_EQ(resolve(drive(), VPath{}), VPath{});
}

// Each step changes the folder in another way after its listing was kept, then checks both
// folder_entries and resolve, since a stale listing would mislead either one.
TEST_F(WalkTest, KeptFolderListingsShowEveryChangeOfTheirEntries) {
  const fs::path folder = root() / "personal/kept";
  testing::write_file(folder / "a.md", "a");
  // Reads the folder's metadata anew on each call, so a change to the folder can be noticed. The
  // names are sorted because the test relies on no order of the entries.
  const auto names = [&] {
    std::vector<std::string> out;
    const auto entries = folder_entries(folder, *Metadata::of(folder));
    if (!entries) return out;
    for (const auto& entry : *entries) out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  using Names = std::vector<std::string>;
  // Only the listing of a folder left alone a while is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto first = folder_entries(folder, *Metadata::of(folder));
  // Equal pointers prove that the second call handed out the kept listing and didn't read the
  // folder again.
  EXPECT_EQ(folder_entries(folder, *Metadata::of(folder)).get(), first.get());
  EXPECT_EQ(resolve(drive(), path("/personal/kept/A.md")), path("/personal/kept/a.md"));
  testing::write_file(folder / "b.md", "b");
  EXPECT_EQ(names(), (Names{"a.md", "b.md"}));
  EXPECT_EQ(resolve(drive(), path("/personal/kept/B.md")), path("/personal/kept/b.md"));
  // A rename leaves the number of entries at two, so a check by count alone would miss it.
  fs::rename(folder / "a.md", folder / "c.md");
  EXPECT_EQ(names(), (Names{"b.md", "c.md"}));
  EXPECT_EQ(resolve(drive(), path("/personal/kept/a.md")), std::nullopt);
  fs::remove(folder / "b.md");
  EXPECT_EQ(names(), (Names{"c.md"}));
  // Another folder put in place of it under the same name.
  fs::rename(folder, root() / "personal/old");
  // The path is the same but the folder is a new one, so a listing kept for the path alone would
  // still show c.md.
  testing::write_file(folder / "x.md", "x");
  EXPECT_EQ(names(), (Names{"x.md"}));
  EXPECT_EQ(resolve(drive(), path("/personal/kept/c.md")), std::nullopt);
  fs::remove_all(folder);
  // Only resolve is asked here, because names() dereferences the metadata of a folder that is now
  // gone.
  EXPECT_EQ(resolve(drive(), path("/personal/kept/x.md")), std::nullopt);
}

TEST_F(WalkTest, StatDescribesFoldersAndFiles) {
  // Gives the folder personal the vault name Personal. The folder loose gets no such entry, and
  // its vault is expected to be called by the folder's own name.
  edit([](config::Config& settings) { settings.vault.push_back({std::nullopt, "", "personal", "Personal", false}); });
  testing::write_file(root() / "personal/gmail/me/2024/05/a.md", "---\ntitle: A\n---\nbody");
  testing::write_file(root() / "loose/Report.PDF", "%PDF-1.4");
  testing::write_file(root() / "loose/Trip.ALBUM", "{}");

  auto top = stat(drive(), Access::owner(), VPath{});
  ASSERT_TRUE(top) << top.error().message();
  EXPECT_EQ(top->path, VPath{});
  EXPECT_FALSE(top->vault);
  EXPECT_EQ(top->items, 3u);  // persona, personal, loose
  // Items are counted as the asker sees them: the app allowed only /personal gets 1 where the
  // owner gets 3.
  EXPECT_EQ(stat(drive(), app({"/personal"}), VPath{})->items, 1u);

  auto mail = stat(drive(), Access::owner(), path("/PERSONAL/gmail/me/2024/05/A.md"));
  ASSERT_TRUE(mail) << mail.error().message();
  EXPECT_EQ(mail->path, path("/personal/gmail/me/2024/05/a.md"));
  EXPECT_EQ(mail->kind, Kind::File);
  EXPECT_EQ(mail->vault, "Personal");
  // Below the vault, the next two path parts become the service and the account: gmail and me.
  EXPECT_EQ(mail->service, "gmail");
  EXPECT_EQ(mail->account, "me");
  EXPECT_EQ(mail->file_type, "text/markdown");
  EXPECT_EQ(mail->text, TextSource::Original);
  // The size covers the whole file with its header block: 4 + 9 + 4 bytes for the header lines and
  // 4 for the body make 21.
  EXPECT_EQ(mail->size, 21u);
  // A header value is held as JSON text, quotes included. The next check shows that to_json puts
  // it in as a value and doesn't quote it a second time.
  EXPECT_EQ(mail->headers, (std::vector<std::pair<std::string, std::string>>{{"title", "\"A\""}}));
  EXPECT_EQ(to_json(*mail)["headers"].dump(), R"({"title":"A"})");

  auto report = stat(drive(), Access::owner(), path("/loose/Report.PDF"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->vault, "loose");
  EXPECT_EQ(report->file_type, "application/pdf");
  EXPECT_FALSE(report->text);

  auto album = stat(drive(), Access::owner(), path("/loose/Trip.ALBUM"));
  ASSERT_TRUE(album);
  // On disk this is a plain file, but its extension, in whatever case, makes it a folder to the
  // caller, and so it has no size.
  EXPECT_EQ(album->kind, Kind::Folder);
  EXPECT_EQ(album->file_type, "application/x-pemrik-album");
  EXPECT_FALSE(album->size);

  // What an app may not see is missing, named as it was asked for.
  auto hidden = stat(drive(), app({"/personal"}), path("/Loose/Report.PDF"));
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().message(), "not found: /Loose/Report.PDF");

  const auto json = to_json(*report);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // Compared as a sequence, so the order of the keys is fixed too. Details this file lacks, such
  // as headers, get no key at all.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "kind", "size", "modified", "vault", "service", "file_type"}));
}

TEST_F(WalkTest, StartFolderRefusesFiles) {
  testing::write_file(root() / "work/a.md", "x");
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/WORK")), path("/work"));
  // The errors repeat the path as it was asked for, while a success gives the spelling on disk.
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/Work/A.md")).error().message(), "/Work/A.md is not a folder");
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/nope")).error().message(), "not found: /nope");
}

// Listing rows and details give modification times in local time with a numeric offset.
TEST(LocalTimeText, WholeSecondsInLocalTimeWithTheOffset) {
  const char* before = std::getenv("TZ");
  // The text is copied because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* text;
  };
  // The cases cover half-hour offsets on both sides of UTC, summer and winter time in one zone,
  // and a year of five digits. For example, 1'778'587'200 is 12:00 UTC, which is 17:30 at +05:30
  // and 09:30 at -02:30.
  for (const auto& c : {Case{"UTC", 0, "1970-01-01T00:00:00+00:00"},
                        Case{"UTC", 1'778'587'199, "2026-05-12T11:59:59+00:00"},
                        Case{"Asia/Kolkata", 1'778'587'200, "2026-05-12T17:30:00+05:30"},
                        Case{"America/St_Johns", 1'778'587'200, "2026-05-12T09:30:00-02:30"},
                        Case{"America/St_Johns", 1'767'225'600, "2025-12-31T20:30:00-03:30"},
                        Case{"UTC", 253'402'300'799, "9999-12-31T23:59:59+00:00"},
                        Case{"UTC", 253'402'300'800, "10000-01-01T00:00:00+00:00"}}) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(local_time_text(c.seconds), c.text) << c.zone << " " << c.seconds;
  }
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(FileUri, PercentEncodesUnsafeBytes) {
  EXPECT_EQ(file_uri("/Users/me/My File#1.txt"), "file:///Users/me/My%20File%231.txt");
  // A relative path gets a leading slash, and a character outside ASCII is encoded byte by byte,
  // so é becomes two escapes.
  EXPECT_EQ(file_uri("relative/\xc3\xa9"), "file:///relative/%C3%A9");
}

TEST_F(WalkTest, MimeTypesByExtensionThenByContent) {
  testing::write_file(root() / "notes.unknown", "plain words");
  // The length is given because the text begins with a zero byte; without it the string would end
  // up empty.
  testing::write_file(root() / "blob.unknown", std::string("\0\1\2", 3));
  testing::write_file(root() / ".bashrc", "export A=1");
  // Report.PDF is never written here, so the extension alone has to decide. The other three names
  // are judged by their contents.
  EXPECT_EQ(mime_type(root() / "Report.PDF"), "application/pdf");
  EXPECT_EQ(mime_type(root() / "notes.unknown"), "text/plain");
  EXPECT_EQ(mime_type(root() / "blob.unknown"), "application/octet-stream");
  EXPECT_EQ(mime_type(root() / ".bashrc"), "text/plain");
}

// A live source of one file and one folder at its top.
class FixedSource : public live::LiveSource {
public:
  std::string name() const override { return "Fixed"; }
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override {
    // Only the top has entries, so Sub is a folder that exists and is empty.
    if (!folder.empty()) return std::vector<live::LiveEntry>{};
    return std::vector<live::LiveEntry>{live::LiveEntry::file("Notes.md", std::nullopt, "2026-01-02T03:04:05Z"),
                                        live::LiveEntry{"Sub", false, {}, {}}};
  }
  // Gives the same document whatever names it gets and never fails, so a not-found error in these
  // tests can't come from here.
  Result<live::LiveDoc> read(const live::Names&) const override {
    live::LiveDoc doc;
    doc.text = "hello";
    doc.link = "https://example.test/notes";
    doc.fields["title"] = "\"Notes\"";
    return doc;
  }
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery&) const override { return std::vector<live::LiveHit>{}; }
};

// Mounts a FixedSource at /work/Linked/Feed for each test. Nothing is written to disk for it, so
// /work and /work/Linked exist only as the way to the mount.
class LiveMountTest : public WalkTest {
protected:
  void SetUp() override {
    WalkTest::SetUp();
    // Clears what an earlier test may have left in the cache before the new source is mounted;
    // TearDown clears again so nothing reaches the tests that follow.
    live::clear_cache();
    auto source = std::make_shared<FixedSource>();
    // The callback holds its own share of the source, which keeps it alive after SetUp returns and
    // until TearDown takes the callback away.
    live::set_link_mounts([source](const Drive&, const config::Config&) {
      return std::vector<live::Mount>{{path("/work/Linked/Feed"), source}};
    });
  }
  void TearDown() override {
    live::set_link_mounts(nullptr);
    live::clear_cache();
    WalkTest::TearDown();
  }
};

TEST_F(LiveMountTest, WayToLiveSpellsTheMountsFolder) {
  EXPECT_EQ(way_to_live(drive(), path("/WORK")), path("/work"));
  EXPECT_EQ(way_to_live(drive(), path("/work/linked")), path("/work/Linked"));
  // The top is on the way to the mount, so the answer is an empty path, which differs from no
  // answer at all.
  EXPECT_EQ(way_to_live(drive(), path("/")), VPath());
  EXPECT_FALSE(way_to_live(drive(), path("/persona")));
  EXPECT_FALSE(way_to_live(drive(), path("/work/Linked/Feed")));  // the mount itself is not below
}

TEST_F(LiveMountTest, StatOfFoldersOnTheWayAndInsideTheMount) {
  auto way = stat(drive(), Access::owner(), path("/work/linked"));
  ASSERT_TRUE(way) << way.error().message();
  EXPECT_EQ(way->path, path("/work/Linked"));
  EXPECT_EQ(way->kind, Kind::Folder);
  EXPECT_EQ(way->vault, "work");
  EXPECT_EQ(way->service, "Linked");
  // The one item is the mount Feed. The folder has no modification time because it isn't on disk.
  EXPECT_EQ(way->items, 1u);
  EXPECT_FALSE(way->modified);

  auto mount = stat(drive(), Access::owner(), path("/Work/Linked/feed"));
  ASSERT_TRUE(mount) << mount.error().message();
  EXPECT_EQ(mount->path, path("/work/Linked/Feed"));
  EXPECT_EQ(mount->kind, Kind::Folder);
  EXPECT_EQ(mount->account, "Feed");
  // The two items are Notes.md and Sub, as the source lists them.
  EXPECT_EQ(mount->items, 2u);
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/work/linked/feed")), path("/work/Linked/Feed"));

  // A folder that exists on disk also lists the mount folders below it.
  std::filesystem::create_directories(root() / "work");
  // The folder on disk is empty, so the one item counted is Linked.
  EXPECT_EQ(stat(drive(), Access::owner(), path("/work"))->items, 1u);
}

TEST_F(LiveMountTest, StatOfALiveFileReadsItThroughTheSource) {
  auto file = stat(drive(), Access::owner(), path("/work/Linked/Feed/Notes.md"));
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->kind, Kind::File);
  EXPECT_EQ(file->size, 5u);  // no size listed: the text's length
  // The time comes from the source's listing and is passed on as it stands, still in UTC.
  EXPECT_EQ(file->modified, "2026-01-02T03:04:05Z");
  EXPECT_EQ(file->file_type, "text/markdown");
  EXPECT_EQ(file->text, TextSource::Live);
  EXPECT_EQ(file->link, "https://example.test/notes");
  EXPECT_EQ(file->headers, (std::vector<std::pair<std::string, std::string>>{{"title", "\"Notes\""}}));
  EXPECT_EQ(start_folder(drive(), Access::owner(), path("/work/Linked/Feed/Notes.md")).error().message(),
            "/work/Linked/Feed/Notes.md is not a folder");
}

TEST_F(LiveMountTest, WhatTheAppMayNotSeeOrIsNowhereIsNotFound) {
  for (const char* text : {"/work/Linked", "/work/Linked/Feed", "/work/Linked/Feed/Notes.md"}) {
    // The app gets the same message for a place it may not see as for one that doesn't exist, so
    // the answer doesn't give the place away.
    auto hidden = stat(drive(), app({"/persona"}), path(text));
    ASSERT_FALSE(hidden) << text;
    EXPECT_EQ(hidden.error().message(), std::string("not found: ") + text);
  }
  EXPECT_EQ(stat(drive(), Access::owner(), path("/work/Other")).error().message(), "not found: /work/Other");
  // Inside a mount the message holds only the name that was missing, not the whole path as in the
  // check above.
  EXPECT_EQ(stat(drive(), Access::owner(), path("/work/Linked/Feed/Gone.md")).error().message(),
            "not found: Gone.md");
}

TEST_F(LiveMountTest, ListingRowsAreLiveOnlyOutsideTheDriveOrInAMount) {
  Metadata file;
  file.type = Metadata::Type::File;
  EXPECT_TRUE(entry(drive(), path("/work/Linked/Feed/Notes.md"), file).live);
  fs::create_directories(root() / "persona");
  fs::create_symlink(root() / "persona/gone.md", root() / "persona/broken.md");
  // The link's target doesn't exist, but the link itself is on the drive, so its row must not
  // count as live. A check that followed the link would get this wrong.
  EXPECT_FALSE(entry(drive(), path("/persona/broken.md"), file).live);
  // Here the place on disk is passed in and lies outside the drive, while the drive path is inside
  // the mount.
  EXPECT_TRUE(entry_at(drive(), path("/work/Linked/Feed/Notes.md"), "/elsewhere/Notes.md", file).live);
}

}  // namespace
}  // namespace pemrik_core::tools
