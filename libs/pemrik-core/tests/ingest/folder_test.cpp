/*
 * Runs import_folder on real temporary directories and compares the returned counts with what
 * lands on disk. The fixture's setup builds the source tree and copy() imports into one fixed
 * destination, so calling it again in a test shows what a later pass leaves alone. Refused imports
 * come back as errors, checked by message or by type, and free_destination is tested beside them
 * because it has to respect the same rule about which source a folder belongs to.
 */
#include "fixture.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/folder.hpp"
#include "pemrik_core/removed.hpp"

namespace pemrik_core::testing {
namespace {

using namespace ingest::folder;

class FolderCopy : public DriveTest {
protected:
  TempFolder mac_;
  VPath destination_ = path_of("/persona/local/Documents");

  // The base setup runs first; the source tree is then built in its own temporary folder, outside
  // the drive. Two visible files, two hidden entries and a symlink give each skipping rule
  // something to act on.
  void SetUp() override {
    DriveTest::SetUp();
    write_file(mac_.path() / "a.txt", "alpha");
    write_file(mac_.path() / "sub/b.md", "beta");
    write_file(mac_.path() / ".hidden", "no");
    write_file(mac_.path() / ".git/config", "no");
    std::filesystem::create_symlink(mac_.path() / "a.txt", mac_.path() / "link.txt");
  }
  filing::Report copy(const std::filesystem::path& source) {
    auto report = import_folder(drive(), source, destination_);
    // A failed import is recorded here without ending the test, and the caller then gets an empty
    // report whose zero counts fail its own checks as well.
    EXPECT_TRUE(report) << report.error().message();
    return report.value_or(filing::Report{});
  }
};

TEST_F(FolderCopy, CopiesVisibleFilesOnceAndSkipsLinks) {
  const auto first = copy(mac_.path());
  EXPECT_EQ(first.added, 2u);
  // "alpha" is 5 bytes and "beta" 4. Following the link would add 5 more, and each hidden file 2.
  EXPECT_EQ(first.bytes_written, 9u);
  // The whole list is compared, so this also shows that hidden entries are passed over without a
  // warning.
  EXPECT_EQ(first.warnings, std::vector<std::string>{(mac_.path() / "link.txt").string() + ": skipped (it's a link)"});
  EXPECT_EQ(read_file(root() / "persona/local/Documents/sub/b.md"), "beta");
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/local/Documents/.hidden"));
  EXPECT_EQ(mtime_of(root() / "persona/local/Documents/a.txt"), mtime_of(mac_.path() / "a.txt"));

  const auto before = snapshot(root());
  const auto second = copy(mac_.path());
  EXPECT_EQ(second.unchanged, 2u);
  EXPECT_EQ(second.added + second.updated, 0u);
  EXPECT_EQ(snapshot(root()), before);

  // Same size and second: not compared, not copied.
  const auto stamp = std::filesystem::last_write_time(mac_.path() / "a.txt");
  write_file(mac_.path() / "a.txt", "ALPHA");
  // Writing the file moves its time forward, so the old stamp has to be put back afterwards.
  // "ALPHA" and "alpha" are both 5 bytes, which leaves nothing but the content to tell them apart.
  std::filesystem::last_write_time(mac_.path() / "a.txt", stamp);
  EXPECT_EQ(copy(mac_.path()).unchanged, 2u);
  EXPECT_EQ(read_file(root() / "persona/local/Documents/a.txt"), "alpha");
}

TEST_F(FolderCopy, StandInsAreComparedWithTheirOriginals) {
  std::filesystem::create_directories(root() / "persona/local/Documents/sub");
  make_stand_in(drive(), "/persona/local/Documents/a.txt", "alpha");
  make_stand_in(drive(), "/persona/local/Documents/sub/b.md", "other");
  const auto report = copy(mac_.path());
  EXPECT_EQ(report.unchanged, 1u);
  EXPECT_EQ(report.updated, 1u);
  EXPECT_TRUE(standins::is_evicted(drive(), path_of("/persona/local/Documents/a.txt")));
  EXPECT_FALSE(standins::is_evicted(drive(), path_of("/persona/local/Documents/sub/b.md")));
  EXPECT_EQ(read_file(root() / "persona/local/Documents/sub/b.md"), "beta");
}

TEST_F(FolderCopy, RemovedFilesStayRemoved) {
  copy(mac_.path());
  std::filesystem::remove(root() / "persona/local/Documents/a.txt");
  ASSERT_TRUE(removed::mark(drive(), path_of("/persona/local/Documents/a.txt")));
  const auto report = copy(mac_.path());
  // The removed file still counts as unchanged: b.md is one, the marked a.txt the other.
  EXPECT_EQ(report.unchanged, 2u);
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/local/Documents/a.txt"));
}

TEST_F(FolderCopy, TheDriveIsNeverCopiedIntoItself) {
  // The drive folder lies inside the test's own folder: copy that whole folder.
  write_file(folder_.path() / "mine.txt", "mine");
  const auto report = copy(folder_.path());
  EXPECT_EQ(report.added, 1u);
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/local/Documents/Pemrik"));

  // The reverse case: a source within the drive is refused outright rather than skipped.
  auto inside = import_folder(drive(), root() / "persona", path_of("/persona/local/x"));
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message(), "that folder is already inside your Pemrik drive");
}

TEST_F(FolderCopy, OneDestinationTakesOneSource) {
  copy(mac_.path());
  TempFolder other;
  auto refused = import_folder(drive(), other.path(), destination_);
  ASSERT_FALSE(refused);
  // The message holds the resolved source path, and a temporary folder may itself be reached
  // through a link, hence canonical() on the expected side.
  EXPECT_EQ(refused.error().message(), "/persona/local/Documents already holds " +
                                           std::filesystem::canonical(mac_.path()).string() +
                                           "; choose another folder name in the drive");
  // A different source gets the next numbered name, while the source that already fills the folder
  // gets the same name back, so importing it again continues there.
  EXPECT_EQ(free_destination(drive(), path_of("/persona/local"), "Documents", other.path())->str(),
            "/persona/local/Documents (2)");
  EXPECT_EQ(free_destination(drive(), path_of("/persona/local"), "Documents", mac_.path())->str(),
            "/persona/local/Documents");
  // No number helps here: the parent itself belongs to another source, so every name below it is
  // refused.
  auto below = free_destination(drive(), destination_, "Inner", other.path());
  ASSERT_FALSE(below);
  EXPECT_TRUE(below.error().message().starts_with("/persona/local/Documents already holds "));
}

TEST_F(FolderCopy, DestinationsMustLieInAVault) {
  auto at_root = import_folder(drive(), mac_.path(), VPath());
  ASSERT_FALSE(at_root);
  EXPECT_EQ(at_root.error().message(), "choose a folder inside a vault, e.g. /personal/local/Documents");
  auto unknown = import_folder(drive(), mac_.path(), path_of("/work/x"));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<error::UnknownVault>());
  auto not_folder = import_folder(drive(), mac_.path() / "a.txt", destination_);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().message(), (mac_.path() / "a.txt").string() + " is not a folder");
}

}  // namespace
}  // namespace pemrik_core::testing
