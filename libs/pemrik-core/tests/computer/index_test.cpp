/*
 * Opens the folder index of a test drive and publishes progress for it, then looks at the
 * database, the files on disk and the values read back. The index checks cover both a successful
 * open and the two refusals, a locked drive and a symbolic link, neither of which may leave a file
 * behind. Progress goes out through one call and is read back through another, with the drive as
 * the key.
 */
#include "pemrik_core/computer/index.hpp"

#include "computer_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_core::computer::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ComputerTest, TheIndexOpensInWalModeOwnerOnlyAndNotOnALockedDrive) {
  {
    auto db = open(drive());
    ASSERT_TRUE(db) << db.error().message();
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(*mode->step());
    EXPECT_EQ(*mode->text(0), "wal");
    auto tables = db->prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    std::vector<std::string> names;
    while (*tables->step()) names.push_back(*tables->text(0));
    EXPECT_EQ(names, (std::vector<std::string>{"files", "scans"}));
  }
  // The mode is read from disk once the connection's scope has ended: read and write for the
  // owner, nothing for group or others.
  struct stat info {};
  ASSERT_EQ(::stat(index_file(drive()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The index and its two WAL companions have to go first, or the last check could not tell a
  // refused open from one that created the file.
  fs::remove(index_file(drive()));
  fs::remove(root() / ".pemrik" / "whole-computer.sqlite-wal");
  fs::remove(root() / ".pemrik" / "whole-computer.sqlite-shm");
  // A drive whose settings file is gone counts as locked, which is what yields the Closed error.
  fs::rename(drive().config_file(), root() / "config.toml.away");
  auto closed = open(drive());
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().is<error::Closed>());
  EXPECT_FALSE(fs::exists(index_file(drive())));
}

TEST_F(ComputerTest, TheIndexBehindALinkIsRefused) {
  TempFolder elsewhere;
  // The link's target does not exist, so an open that followed the link would create it; the last
  // check rules that out.
  fs::create_symlink(elsewhere.path() / "whole-computer.sqlite", index_file(drive()));
  auto db = open(drive());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "Drive copies cannot read or write through links.");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "whole-computer.sqlite"));
}

TEST_F(ComputerTest, ProgressIsPublishedPerDriveAsAFullCopy) {
  EXPECT_FALSE(published(drive()));
  EXPECT_EQ(to_json(Progress{}).dump(),
            R"({"running":false,"done":0,"total":0,"photos":0,"photos_total":0,"photos_done":0,"model":null,"errors":[]})");
  Progress record{.running = true, .done = 2, .total = 5, .model = Download{10, kPhotoModelBytes}, .errors = {"a: b"}};
  progress(drive(), record);
  // Changing the record after publishing shows that readers hold a copy: the list still has one
  // entry.
  record.errors.push_back("later");
  EXPECT_EQ(published(drive())->errors, std::vector<std::string>{"a: b"});
  EXPECT_EQ(to_json(*published(drive()))["model"].dump(), R"({"done":10,"total":541781770})");
  EXPECT_EQ(writer(drive()), writer(drive()));
}

}  // namespace
}  // namespace pemrik_core::computer::testing
