// Albums following their files through the drive tools' trash, move and rename.
#include "pemrik_core/albums/edit.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_core/standins.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::albums {
namespace {

using album_file::Album;
using album_file::load;

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Builds a small drive on disk, runs manage::trash, move_into, rename or change on it, then
// reloads the album files to see which entries were dropped, re-rooted or left alone. The
// fixture's album() records each listed file's content hash at that moment, so files are put first
// and a later put makes the recorded id stale. Albums are then dated back, which lets snapshot()
// reveal a rewrite even when the bytes come out the same. Trashing is done by a callback that each
// test supplies, so a test can let it succeed, refuse, or break the step after it.
VPath P(std::string_view text) { return *vpath::parse(text); }
std::string message_of(const Status& status) { return status ? "ok" : status.error().message(); }

class UpkeepTest : public testing::DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    edit([](config::Config& settings) {
      // Adds a vault only when the settings lack its id, so no id is entered twice.
      for (const char* id : {"personal", "work"})
        if (!settings.vault_for(id))
          settings.vault.push_back(config::VaultDef{.icon = {}, .description = {}, .id = id, .name = id, .isolated = false});
    });
    fs::create_directories(root() / "personal");
    fs::create_directories(root() / "work");
  }
  fs::path real(std::string_view path) const { return vpath::to_os(P(path), root()); }
  void put(std::string_view path, std::string_view text) const { write_file(real(path), text); }
  // An album file listing the paths with their current content ids, dated long ago.
  void album(std::string_view path, const std::vector<std::string>& items, std::string title = "A") const {
    Album made{std::move(title), "2026-01-01T00:00:00+00:00", {}};
    for (const auto& item : items) {
      // A listed file that isn't on disk gets an id of 64 zeros instead of failing the helper.
      const auto id = hash::file_sha256(real(item));
      made.items.push_back({P(item), id.value_or(std::string(64, '0'))});
    }
    write_file(real(path), *bytes(made));
    // Must follow the write, which would set the time to now again.
    age(path);
  }
  void age(std::string_view path) const {
    // The first entry is the access time and the second the modification time, both in September
    // 2020.
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ::utimensat(AT_FDCWD, real(path).c_str(), times, 0);
  }
  std::vector<std::string> items_of(std::string_view path) const {
    auto loaded = load(drive(), Access::owner(), P(path));
    // A failed load comes back as a one-element list holding its message, so a failed comparison
    // prints the reason.
    if (!loaded) return {loaded.error().message()};
    std::vector<std::string> out;
    for (const auto& item : loaded->items) out.push_back(item.path.str());
    return out;
  }
  // Bytes and modification time, to see that a file was not rewritten.
  std::pair<std::string, std::int64_t> snapshot(std::string_view path) const {
    struct stat info {};
    ::stat(real(path).c_str(), &info);
    // Whole seconds are enough here: the albums are dated years back, so a rewrite during the test
    // shows a different second.
    return {read_file(real(path)), info.st_mtim.tv_sec};
  }
  // Takes the item out of the drive into a folder of the test, as the Trash would.
  manage::Removal away() {
    // Keeps just the last part of the path, so two trashed items with the same name would collide
    // in the folder. The callback holds this and must not outlive the fixture.
    return [this](const fs::path& item) -> Status {
      fs::create_directories(folder_.path() / "trashed");
      fs::rename(item, folder_.path() / "trashed" / item.filename());
      return {};
    };
  }
};

TEST_F(UpkeepTest, TrashDropsEntriesAndLeavesOtherAlbumsUntouched) {
  put("/personal/Photos/beach.jpg", "beach");
  put("/personal/Photos/dune.jpg", "dune");
  put("/personal/Photos/Old/x.jpg", "x");
  put("/personal/Photos/Old/y.jpg", "y");
  album("/personal/Trip.album", {"/personal/Photos/dune.jpg", "/personal/Photos/beach.jpg", "/personal/Photos/Old/x.jpg"});
  // Lists only dune.jpg, which stays in place, so trashing beach.jpg gives no reason to write this
  // album.
  album("/work/Other.album", {"/personal/Photos/dune.jpg"});
  album("/personal/Photos/Old/Inner.album", {"/personal/Photos/beach.jpg"});
  const auto other = snapshot("/work/Other.album");

  ASSERT_TRUE(manage::trash(drive(), P("/personal/Photos/beach.jpg"), away()));
  EXPECT_EQ(items_of("/personal/Trip.album"), (std::vector<std::string>{"/personal/Photos/dune.jpg", "/personal/Photos/Old/x.jpg"}));
  EXPECT_EQ(snapshot("/work/Other.album"), other);
  // Losing its last entry leaves an album that still loads, with an empty list, rather than
  // removing the album file.
  EXPECT_EQ(items_of("/personal/Photos/Old/Inner.album"), std::vector<std::string>{});

  // A trashed folder takes its entries with it; the album inside goes unread.
  ASSERT_TRUE(manage::trash(drive(), P("/personal/Photos/Old"), away()));
  EXPECT_EQ(items_of("/personal/Trip.album"), (std::vector<std::string>{"/personal/Photos/dune.jpg"}));
}

TEST_F(UpkeepTest, MovesReRootEntriesAndDropReplacedFiles) {
  put("/personal/Photos/2024/a.jpg", "a");
  put("/personal/Photos/b.jpg", "b");
  put("/personal/photos/c.jpg", "c");
  album("/personal/Trip.album", {"/personal/Photos/2024/a.jpg", "/personal/Photos/b.jpg", "/personal/photos/c.jpg"});
  // This album lies inside the folder to be moved, so both its own place and the path it lists
  // have to change.
  album("/personal/Photos/Here.album", {"/personal/Photos/2024/a.jpg"});
  // Written after the album took the hash of "b", so the recorded id no longer matches the file.
  // The move then drops this entry instead of re-rooting it to /work/Photos/b.jpg.
  put("/personal/Photos/b.jpg", "replaced");

  auto moved = manage::move_into(drive(), P("/personal/Photos"), P("/work"));
  ASSERT_TRUE(moved) << moved.error().message();
  // Names compare exactly: the lower-case folder's entry is not under the moved one.
  EXPECT_EQ(items_of("/personal/Trip.album"), (std::vector<std::string>{"/work/Photos/2024/a.jpg", "/personal/photos/c.jpg"}));
  EXPECT_EQ(items_of("/work/Photos/Here.album"), (std::vector<std::string>{"/work/Photos/2024/a.jpg"}));
}

TEST_F(UpkeepTest, RenamedAlbumTakesItsNewName) {
  put("/personal/a.jpg", "a");
  album("/personal/Trip.album", {"/personal/a.jpg"});
  auto renamed = manage::rename(drive(), P("/personal/Trip.album"), "Holiday");
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(renamed->str(), "/personal/Holiday.album");
  EXPECT_EQ(load(drive(), Access::owner(), *renamed)->title, "Holiday");
  // The file name keeps both suffixes as given, while the title loses both and becomes "Beach".
  ASSERT_TRUE(manage::rename(drive(), *renamed, "Beach.album.album"));
  EXPECT_EQ(load(drive(), Access::owner(), P("/personal/Beach.album.album"))->title, "Beach");
  EXPECT_EQ(items_of("/personal/Beach.album.album"), (std::vector<std::string>{"/personal/a.jpg"}));
}

TEST_F(UpkeepTest, UnreadableAlbumsDoNotStopAMove) {
  put("/personal/a.jpg", "a");
  album("/personal/Good.album", {"/personal/a.jpg"});
  // Not parseable as an album. The move must go ahead, correct Good.album and leave these bytes
  // alone.
  put("/personal/Bad.album", "{not an album");
  ASSERT_TRUE(manage::move_into(drive(), P("/personal/a.jpg"), P("/work")));
  EXPECT_EQ(items_of("/personal/Good.album"), (std::vector<std::string>{"/work/a.jpg"}));
  EXPECT_EQ(read_file(real("/personal/Bad.album")), "{not an album");
  // The parent of a destination must exist.
  EXPECT_EQ(message_of(change(drive(), P("/work/a.jpg"), P("/work/none/a.jpg"), [] { return Status{}; })),
            "not found: /work/none");
  EXPECT_EQ(message_of(change(drive(), P("/work/a.jpg"), VPath(), [] { return Status{}; })),
            "Choose a folder in a vault.");
}

TEST_F(UpkeepTest, AFailedTrashLeavesAlbumsAndTheOriginalsIndexAsTheyWere) {
  put("/personal/a.jpg", "a");
  put("/personal/b.jpg", "b");
  album("/personal/Trip.album", {"/personal/a.jpg", "/personal/b.jpg"});
  // An entry in the originals index so that it exists on disk.
  {
    auto index = standins::load(drive());
    ASSERT_TRUE(index);
    index->pins.insert(P("/personal/a.jpg"));
    ASSERT_TRUE(standins::save(drive(), *index));
  }
  // The file behind the originals index, read before and after to show that a refused trash
  // doesn't write it.
  const fs::path evicted = drive().program_folder() / "evicted.json";
  const auto album_before = snapshot("/personal/Trip.album");
  const std::string index_before = read_file(evicted);

  // Reports failure without touching the file, so neither the index nor the album has anything to
  // follow.
  const auto refused = [](const fs::path&) -> Status { return fail(Error::io("the disk said no")); };
  EXPECT_EQ(message_of(manage::trash(drive(), P("/personal/a.jpg"), refused)),
            "Couldn't move it to the Trash: the disk said no");
  EXPECT_EQ(snapshot("/personal/Trip.album"), album_before);
  EXPECT_EQ(read_file(evicted), index_before);

  // The Trash takes the item but the index can't be saved after it: the call fails and the
  // albums are not corrected.
  const auto taken_then_stuck = [&](const fs::path& item) -> Status {
    fs::remove(item);
    fs::remove(evicted);
    // A folder with something in it now stands where the index file belongs, so the save that
    // follows the trashing can't put a file there.
    fs::create_directories(evicted / "stuck");
    return {};
  };
  EXPECT_NE(message_of(manage::trash(drive(), P("/personal/a.jpg"), taken_then_stuck)), "ok");
  // The album still lists a.jpg although the file is gone, because the call stops at the index
  // before it reaches the albums.
  EXPECT_EQ(snapshot("/personal/Trip.album"), album_before);
}

}  // namespace
}  // namespace pemrik_core::albums
