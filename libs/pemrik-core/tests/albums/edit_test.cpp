// Making, adding to, trimming and downloading albums, and their file format at its limits.
#include "pemrik_core/albums/edit.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/hash.hpp"

#include "drive_fixture.hpp"
#include "originals_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pemrik_core::albums {
namespace {

using album_file::Album;
using album_file::Item;
using album_file::kLargestAlbum;
using album_file::load;
using album_file::parse;

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Dereferences the parse result unchecked, so pass only paths known to be valid.
VPath P(std::string_view text) { return *vpath::parse(text); }
// Turns success into "ok", so one string comparison covers both outcomes and a mismatch prints the
// real message.
std::string message_of(const Status& status) { return status ? "ok" : status.error().message(); }
template <typename T>
std::string message_of(const Result<T>& result) {
  return result ? "ok" : result.error().message();
}
std::string sha(std::string_view bytes) { return hash::sha256_hex(bytes); }

std::vector<std::string> paths_of(const Album& album) {
  std::vector<std::string> out;
  for (const auto& item : album.items) out.push_back(item.path.str());
  return out;
}

class AlbumTest : public testing::DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // Creating an album in a folder that belongs to no vault is refused, so the tests need a
    // "personal" vault in the settings as well as the folder on disk. The check keeps it from
    // being added twice.
    edit([](config::Config& settings) {
      if (!settings.vault_for("personal"))
        settings.vault.push_back(config::VaultDef{.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
    });
    fs::create_directories(root() / "personal" / "Photos");
  }
  fs::path real(std::string_view path) const { return vpath::to_os(P(path), root()); }
  // Writes the file directly on disk, past the album functions, which lets tests plant damaged or
  // oversized albums.
  void put(std::string_view path, std::string_view text) const { write_file(real(path), text); }
  // A gtest ASSERT can't be used in a function that returns a value, so a failed load is noted
  // with EXPECT and an empty album is returned for the caller to go on with.
  Album loaded(std::string_view path) const {
    auto album = load(drive(), Access::owner(), P(path));
    EXPECT_TRUE(album) << message_of(album);
    return album.value_or(Album{});
  }
};

TEST_F(AlbumTest, CreateNamesTheFileAfterTheTitleAndNeverOverwrites) {
  put("/personal/Photos/beach.jpg", "beach");
  // Surrounding spaces and one ".album" suffix are taken off the name, so this gives the title
  // "Summer" and the file Summer.album.
  auto first = create(drive(), P("/personal/Photos"), "  Summer.album ", {P("/personal/Photos/beach.jpg")});
  ASSERT_TRUE(first) << message_of(first);
  EXPECT_EQ(first->str(), "/personal/Photos/Summer.album");
  const Album album = loaded("/personal/Photos/Summer.album");
  EXPECT_EQ(album.title, "Summer");
  // The content id is the SHA-256 of the file's bytes, in hex, taken when the item is added.
  EXPECT_EQ(album.items, (std::vector<Item>{{P("/personal/Photos/beach.jpg"), sha("beach")}}));
  EXPECT_TRUE(album.created.ends_with("+00:00")) << album.created;
  // The file is the compact form, keys in order.
  EXPECT_EQ(read_file(real("/personal/Photos/Summer.album")),
            R"({"title":"Summer","created":")" + album.created +
                R"(","items":[{"path":"/personal/Photos/beach.jpg","content_id":")" + sha("beach") + R"("}]})");

  auto second = create(drive(), P("/personal/Photos"), "Summer", {});
  ASSERT_TRUE(second);
  // A taken name gets a number in the file name alone; the title inside stays "Summer".
  EXPECT_EQ(second->str(), "/personal/Photos/Summer (2).album");
  EXPECT_EQ(loaded("/personal/Photos/Summer (2).album").title, "Summer");
  const auto events = *activity::read(drive());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().detail, "Created album /personal/Photos/Summer (2).album");

  // The suffix is matched by exact case here, so ".ALBUM" counts as part of the name and the real
  // extension goes after it.
  auto upper = create(drive(), P("/personal/Photos"), "Trip.ALBUM", {});
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->str(), "/personal/Photos/Trip.ALBUM.album");
}

TEST_F(AlbumTest, CreateRefusals) {
  put("/personal/a.txt", "a");
  // The first three names have nothing usable left after trimming: "..album" loses its suffix and
  // becomes a lone dot. The last three have a good name but a bad place: the root, a plain file,
  // and a folder that doesn't exist.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/personal/Photos", ".album", "Give the album a name."},
      {"/personal/Photos", "   ", "Give the album a name."},
      {"/personal/Photos", "..album", "Give the album a name."},
      {"/", "Trip", "Choose a folder in a vault."},
      {"/personal/a.txt", "Trip", "Choose a folder in a vault."},
      {"/personal/nowhere", "Trip", "not found: /personal/nowhere"},
  };
  for (const auto& [folder, name, sentence] : cases)
    EXPECT_EQ(message_of(create(drive(), P(folder), name, {})), sentence) << folder << " " << name;
  // The folder exists on disk, but no vault is defined for it, and that has an error type of its
  // own.
  fs::create_directories(root() / "stray");
  EXPECT_TRUE(create(drive(), P("/stray"), "Trip", {}).error().is<error::UnknownVault>());
  EXPECT_EQ(message_of(create(drive(), P("/personal/Photos"), "Trip", {P("/personal/gone.jpg")})),
            "not found: /personal/gone.jpg");
  // One missing item fails the whole create, and no partial album is left behind.
  EXPECT_FALSE(fs::exists(real("/personal/Photos/Trip.album")));
}

TEST_F(AlbumTest, ThePeopleFolderIsMadeOnFirstUse) {
  // The fixture never makes this folder. Other missing folders are refused, as /personal/nowhere
  // is above, so people is a special case.
  auto made = create(drive(), P("/personal/people"), "Ann", {});
  ASSERT_TRUE(made) << message_of(made);
  EXPECT_EQ(made->str(), "/personal/people/Ann.album");
}

TEST_F(AlbumTest, CollectTakesFolderFilesAlbumEntriesAndEachPathOnce) {
  put("/personal/Photos/a.jpg", "a");
  put("/personal/Photos/b.jpg", "b");
  put("/personal/other.jpg", "o");
  put("/personal/gone.jpg", "g");
  auto inner = create(drive(), P("/personal/Photos"), "Inner", {P("/personal/other.jpg"), P("/personal/gone.jpg")});
  ASSERT_TRUE(inner);
  // Removed after the album was saved, so the album still lists a file that is gone.
  fs::remove(real("/personal/gone.jpg"));

  // The folder's two photos, in walk order; the album file inside is not an item.
  auto from_folder = collect(drive(), {P("/personal/Photos"), P("/personal/Photos/a.jpg")});
  ASSERT_TRUE(from_folder) << message_of(from_folder);
  // a.jpg was reached twice, through the folder and by itself, yet is listed once. Inner.album
  // isn't opened either when found by walking a folder: other.jpg, which it lists, is absent.
  // paths_of takes an Album, hence the wrapper with empty title and date.
  EXPECT_EQ(paths_of(Album{"", "", *from_folder}), (std::vector<std::string>{"/personal/Photos/a.jpg", "/personal/Photos/b.jpg"}));
  // An album picked stands for its entries that still exist.
  auto from_album = collect(drive(), {*inner, P("/personal/other.jpg")});
  ASSERT_TRUE(from_album);
  // other.jpg comes both from the album and as a direct pick and appears once; the deleted file is
  // dropped without an error.
  EXPECT_EQ(*from_album, (std::vector<Item>{{P("/personal/other.jpg"), sha("o")}}));
}

TEST_F(AlbumTest, AddKeepsExistingEntriesAndRemoveDropsAFolderWhateverItsCase) {
  put("/personal/Photos/Trip/a.jpg", "a");
  put("/personal/Photos/Trip/b.jpg", "b");
  put("/personal/c.jpg", "c");
  auto album = create(drive(), P("/personal"), "Mixed", {P("/personal/Photos/Trip/a.jpg")});
  ASSERT_TRUE(album);
  // The file changes after it was added. Adding its folder again must not refresh the entry, so
  // its content id stays that of "a".
  put("/personal/Photos/Trip/a.jpg", "changed");
  ASSERT_TRUE(add(drive(), *album, {P("/personal/c.jpg"), P("/personal/Photos/Trip")}));
  const Album added = loaded("/personal/Mixed.album");
  // New entries go after the old ones in the order picked: c.jpg first, then b.jpg from the
  // folder, with a.jpg skipped as already present.
  EXPECT_EQ(added.items, (std::vector<Item>{{P("/personal/Photos/Trip/a.jpg"), sha("a")},
                                            {P("/personal/c.jpg"), sha("c")},
                                            {P("/personal/Photos/Trip/b.jpg"), sha("b")}}));

  // Naming a folder removes the entries beneath it, compared without regard to case. A path the
  // album doesn't hold is ignored rather than refused.
  ASSERT_TRUE(remove(drive(), *album, {P("/personal/photos/TRIP"), P("/personal/nothing.jpg")}));
  EXPECT_EQ(paths_of(loaded("/personal/Mixed.album")), (std::vector<std::string>{"/personal/c.jpg"}));
  EXPECT_EQ(message_of(add(drive(), P("/personal/c.jpg"), {})), "Choose an album.");
}

TEST_F(AlbumTest, LoadAndSaveAtTheSizeLimit) {
  // An album whose file is exactly the limit: one entry whose content id pads it.
  const std::string head = R"({"title":"Big","created":"2026-01-01T00:00:00+00:00","items":[{"path":"/personal/a.jpg","content_id":")";
  const std::string tail = R"("}]})";
  // The padding is the limit less the fixed text on either side, so the file comes out at exactly
  // kLargestAlbum bytes. This also relies on the content id being accepted at any length.
  const std::string at_limit = head + std::string(kLargestAlbum - head.size() - tail.size(), 'f') + tail;
  ASSERT_EQ(at_limit.size(), kLargestAlbum);
  put("/personal/Big.album", at_limit);
  EXPECT_EQ(loaded("/personal/Big.album").items.size(), 1u);
  // One byte more than the limit, which load must refuse.
  put("/personal/Big.album", head + std::string(kLargestAlbum - head.size() - tail.size() + 1, 'f') + tail);
  EXPECT_EQ(message_of(load(drive(), Access::owner(), P("/personal/Big.album"))), "This album is too large to open.");

  Album album = *parse(at_limit);
  // Writing the parsed album gives the same size again, so reading and saving share one limit and
  // an album that can be saved can be opened.
  EXPECT_EQ(bytes(album)->size(), kLargestAlbum);
  album.items.front().content_id += "f";
  EXPECT_EQ(message_of(bytes(album)), "This album is too large. Save fewer files in each album.");
  // A failed save leaves the file as it was.
  put("/personal/Big.album", at_limit);
  EXPECT_EQ(message_of(save(drive(), P("/personal/Big.album"), album)), "This album is too large. Save fewer files in each album.");
  EXPECT_EQ(read_file(real("/personal/Big.album")), at_limit);
}

TEST_F(AlbumTest, ReadingTheFileForm) {
  // Key order and unknown keys don't matter, and an album or an item may also be an array of its
  // values in field order. A missing or repeated key, or a path with ".." in it, makes the whole
  // album unreadable rather than dropping one item.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"title":"T","created":"c","items":[]})", "ok"},
      {R"({"items":[["/personal/a.jpg","x"]],"extra":1,"created":"c","title":"T"})", "ok"},
      {R"(["T","c",[]])", "ok"},
      {R"({"title":"T","items":[]})", "This album could not be read."},
      {R"({"title":"T","title":"U","created":"c","items":[]})", "This album could not be read."},
      {R"({"title":"T","created":"c","items":[{"path":"/personal/../a.jpg","content_id":"x"}]})", "This album could not be read."},
      {R"({"title":"T","created":"c","items":[{"path":"/personal/a.jpg"}]})", "This album could not be read."},
      {"not json", "This album could not be read."},
  };
  for (const auto& [text, sentence] : cases) EXPECT_EQ(message_of(parse(text)), sentence) << text;

  // Opening accepts the extension in any case, unlike the suffix trimming in create.
  put("/personal/Trip.ALBUM", R"({"title":"T","created":"c","items":[]})");
  EXPECT_EQ(loaded("/personal/Trip.ALBUM").title, "T");
  fs::create_directories(real("/personal/Folder.album"));
  // The right extension isn't enough: a folder with an album's name is turned down with the same
  // message as a file of another kind.
  EXPECT_EQ(message_of(load(drive(), Access::owner(), P("/personal/Folder.album"))), "Choose an album.");
}

TEST_F(AlbumTest, TheLockFileIsPrivateAndTwoProcessesAddingLoseNothing) {
  for (int i = 0; i < 8; ++i) put(fmt::format("/personal/Photos/{}.jpg", i), std::to_string(i));
  auto album = create(drive(), P("/personal"), "Shared", {});
  ASSERT_TRUE(album);
  struct stat info {};
  // Creating the album has already made the lock file, so its mode can be checked before other
  // processes use it.
  ASSERT_EQ(::stat((drive().program_folder() / "albums.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const Drive& d = drive();
  EXPECT_TRUE(testing::in_processes(2, [&](int child) {
    // Child 0 adds files 0, 2, 4 and 6, child 1 adds 1, 3, 5 and 7. Each add rewrites the whole
    // album, so the lock has to span both the read and the save, or one process would overwrite
    // the other's entry.
    for (int i = child; i < 8; i += 2)
      if (!add(d, *album, {P(fmt::format("/personal/Photos/{}.jpg", i))})) return false;
    return true;
  }));
  auto items = paths_of(loaded("/personal/Shared.album"));
  // The order depends on how the two processes took turns, so sort before comparing. The one-digit
  // names sort in number order.
  std::sort(items.begin(), items.end());
  ASSERT_EQ(items.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(items[i], fmt::format("/personal/Photos/{}.jpg", i));
}

TEST_F(AlbumTest, DownloadNeedsTheCloud) {
  put("/personal/a.jpg", "a");
  auto album = create(drive(), P("/personal"), "Here", {P("/personal/a.jpg")});
  ASSERT_TRUE(album);
  int sent = 0;
  // The refusal comes before any progress is reported, so a caller showing progress never starts
  // on a drive that isn't in the cloud.
  EXPECT_EQ(message_of(download(drive(), *album, [&](const cloud_store::Progress&) { ++sent; })),
            "Download originals is available when your drive is in Cloud.");
  EXPECT_EQ(sent, 0);
}

class AlbumDownloadTest : public testing::OriginalsTest {};

TEST_F(AlbumDownloadTest, PinsEveryEntryReportingEachOne) {
  // This add is the fixture's helper that puts a file on the drive, not the album function of the
  // same name.
  add("/persona/1.jpg", std::string(100, '1'));
  add("/persona/2.jpg", std::string(200, '2'));
  add("/persona/3.jpg", std::string(300, '3'));
  upload({"/persona/1.jpg", "/persona/2.jpg", "/persona/3.jpg"});
  // With no local space allowed, the three originals are evicted: 100 + 200 + 300 = 600 bytes,
  // which is also the total that download must report.
  limit(0);
  ASSERT_EQ(run_enforce(), 600u);
  Album album{"Cloud", "2026-01-01T00:00:00+00:00", {}};
  // The content id "x" matches no file, and the download still succeeds: entries are found by
  // path.
  for (const char* path : {"/persona/1.jpg", "/persona/2.jpg", "/persona/3.jpg"}) album.items.push_back({P(path), "x"});
  write_file(real("/persona/Cloud.album"), *bytes(album));

  std::vector<cloud_store::Progress> reports;
  ASSERT_TRUE(download(drive(), P("/persona/Cloud.album"), [&](const cloud_store::Progress& p) {
    // The same progress may be reported more than once in a row; keeping just the changes leaves
    // the checks below independent of how often that happens.
    if (reports.empty() || !(reports.back() == p)) reports.push_back(p);
  }));
  ASSERT_FALSE(reports.empty());
  // The numbers are files done, files in total, bytes done and bytes in total. The full totals are
  // known in the first report, before anything is fetched.
  EXPECT_EQ(reports.front(), (cloud_store::Progress{0, 3, 0, 600}));
  EXPECT_EQ(reports.back(), (cloud_store::Progress{3, 3, 600, 600}));
  std::vector<std::uint64_t> finished;
  // Reduces the reports to the steps in files done. Getting 0, 1, 2, 3 shows that each file is
  // reported as it finishes, with none skipped or counted twice.
  for (const auto& p : reports)
    if (finished.empty() || finished.back() != p.files_done) finished.push_back(p.files_done);
  EXPECT_EQ(finished, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].bytes_done, reports[i].bytes_done);
  EXPECT_TRUE(evicted().empty());
  // Being back on disk isn't enough: each entry must also be pinned, one pin per file.
  EXPECT_EQ(standins::load(drive())->pins.size(), 3u);
  EXPECT_EQ(read_file(real("/persona/3.jpg")), std::string(300, '3'));
}

}  // namespace
}  // namespace pemrik_core::albums
