/*
 * Writes rows straight into a drive's photo index, runs the upkeep calls on them and reads the
 * stored keys back to see what moved, stayed or went. Upkeep works on whole path prefixes in the
 * main index, while photos from linked folders have a separate index file. The later tests cover
 * which calls may make an index file, how an older table is brought up to date, how a file's stamp
 * is compared with its row, and the refusal once the drive is gone.
 */
#include "pemrik_core/photos/index.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;

VPath path(std::string_view text) { return *vpath::parse(text); }

class PhotoIndex : public testing::DriveTest {
protected:
  // Rows written straight into the main index, as indexing leaves them.
  void row(std::string_view key, std::string_view table = "photos") {
    // Opening makes the index when there is none, so a test that checks index_exists must do so
    // before calling this or keys().
    auto index = open_index(drive());
    ASSERT_TRUE(index) << index.error().message();
    auto insert = std::string(table) == "photos"
                      ? index->prepare("INSERT INTO photos (path, size, modified, vector, info) VALUES (?1, 7, 9, x'0102', '{}')")
                      : index->prepare("INSERT INTO unreadable (path, size, modified) VALUES (?1, 7, 9)");
    // Only the key is bound, because the tests compare nothing else; the other columns get filler
    // values.
    insert->bind(1, key);
    ASSERT_TRUE(insert->run());
  }
  std::vector<std::string> keys(std::string_view table = "photos") {
    auto index = open_index(drive());
    auto query = index->prepare("SELECT path FROM " + std::string(table) + " ORDER BY path");
    // step() yields true while there is a row, so an empty table gives an empty list. ORDER BY
    // keeps the expected lists independent of insertion order.
    std::vector<std::string> found;
    while (*query->step()) found.push_back(*query->text(0));
    return found;
  }
};

TEST_F(PhotoIndex, MovesCopiesAndForgetsFollowThePrefixRule) {
  for (const char* key : {"/a/b", "/a/b/x.jpg", "/a/bc.jpg", "/a/b c/x.jpg"}) row(key);
  row("/a/b/x.jpg", "unreadable");
  // A key belongs to the folder when it equals it or goes on with a slash: "/a/b/x.jpg" becomes
  // "/a/c/x.jpg", while "/a/bc.jpg" and "/a/b c/x.jpg" merely share the letters and stay.
  ASSERT_TRUE(moved(drive(), path("/a/b"), path("/a/c")));
  EXPECT_EQ(keys(), (std::vector<std::string>{"/a/b c/x.jpg", "/a/bc.jpg", "/a/c", "/a/c/x.jpg"}));
  EXPECT_EQ(keys("unreadable"), (std::vector<std::string>{"/a/b/x.jpg"}));  // not moved

  ASSERT_TRUE(copied(drive(), path("/a/c"), path("/d")));
  EXPECT_EQ(keys(), (std::vector<std::string>{"/a/b c/x.jpg", "/a/bc.jpg", "/a/c", "/a/c/x.jpg", "/d", "/d/x.jpg"}));
  // Moving onto a key that has a row replaces it.
  ASSERT_TRUE(moved(drive(), path("/a/bc.jpg"), path("/d/x.jpg")));
  EXPECT_EQ(keys(), (std::vector<std::string>{"/a/b c/x.jpg", "/a/c", "/a/c/x.jpg", "/d", "/d/x.jpg"}));

  ASSERT_TRUE(forget(drive(), path("/a/c")));
  row("/d/y.jpg", "unreadable");
  // Unlike a move, forgetting also clears the unreadable table: "/d/y.jpg" goes, and "/a/b/x.jpg"
  // stays because it lies outside "/d".
  ASSERT_TRUE(forget(drive(), path("/d")));
  EXPECT_EQ(keys(), (std::vector<std::string>{"/a/b c/x.jpg"}));
  EXPECT_EQ(keys("unreadable"), (std::vector<std::string>{"/a/b/x.jpg"}));
}

TEST_F(PhotoIndex, UpkeepNeverMakesTheIndexAndTheLinkedCountMakesNothing) {
  ASSERT_TRUE(moved(drive(), path("/a"), path("/b")));
  ASSERT_TRUE(copied(drive(), path("/a"), path("/b")));
  ASSERT_TRUE(forget(drive(), path("/a")));
  // With no index on the drive, each of these four calls succeeds and leaves the disk as it was.
  ASSERT_TRUE(forget_linked(drive(), path("/a")));
  EXPECT_FALSE(index_exists(root()));
  EXPECT_EQ(linked_count(drive()), 0u);
  EXPECT_FALSE(fs::exists(index_folder(root()) / kLinkedIndex));
  // Asking for the stamps makes an empty linked index.
  auto stamps = linked_stamps(drive());
  ASSERT_TRUE(stamps);
  EXPECT_TRUE(stamps->empty());
  EXPECT_TRUE(fs::exists(index_folder(root()) / kLinkedIndex));
  // The index files are the program's own: private.
  struct stat info {};
  ASSERT_EQ(::stat((index_folder(root()) / kLinkedIndex).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PhotoIndex, AnOldIndexGetsItsDetailsColumn) {
  fs::create_directories(index_folder(root()));
  {
    // The inner block closes this handle before open_index opens the same file.
    auto old = sqlite::Database::open(index_folder(root()) / kMainIndex, sql);
    ASSERT_TRUE(old->run("CREATE TABLE photos (path TEXT PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL, "
                         "vector BLOB NOT NULL); INSERT INTO photos VALUES ('/p.jpg', 1, 2, x'00')"));
  }
  auto index = open_index(drive());
  ASSERT_TRUE(index) << index.error().message();
  auto query = index->prepare("SELECT info IS NULL FROM photos");
  ASSERT_TRUE(*query->step());
  // The row written before the column existed has NULL there, so it can be told from a row whose
  // details were stored.
  EXPECT_EQ(*query->integer(0), 1);
}

TEST_F(PhotoIndex, StampsAndTheCurrentCheck) {
  const fs::path file = root() / "persona/old.jpg";
  testing::write_file(file, "12345");
  // The first entry is the access time, left alone by UTIME_OMIT; the second sets the modification
  // time to one day before the epoch.
  const timespec before_1970[2] = {{0, UTIME_OMIT}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), before_1970, 0), 0);
  auto stamp = stamp_of(file, true);
  ASSERT_TRUE(stamp);
  // Five bytes of text give size 5, and the negative time is raised to 0.
  EXPECT_EQ(*stamp, (Stamp{5, 0}));
  auto index = open_index(drive());
  auto insert = index->prepare("INSERT INTO unreadable (path, size, modified) VALUES ('/persona/old.jpg', 5, 0)");
  ASSERT_TRUE(insert->run());
  // A row in the unreadable table counts as current too, so a file that failed to decode isn't
  // tried again until its stamp changes.
  EXPECT_TRUE(*current(*index, path("/persona/old.jpg"), *stamp));
  EXPECT_FALSE(*current(*index, path("/persona/old.jpg"), Stamp{6, 0}));
  // Keys are compared as stored: another Unicode form is another key.
  EXPECT_FALSE(*current(*index, path("/persona/o\u0308ld.jpg"), *stamp));
  EXPECT_EQ(stamp_of(root() / "persona/none.jpg", true).error().message(), "No such file or directory (os error 2)");
}

// Without its config file the drive counts as gone, and open_index returns an error instead of
// making an index there.
TEST_F(PhotoIndex, AClosedDriveIsRefused) {
  fs::remove(root() / ".pemrik/config.toml");
  EXPECT_EQ(open_index(drive()).error().message(), "your drive was locked or disconnected, so nothing more was saved");
}

}  // namespace
}  // namespace pemrik_core::photos
