/*
 * Tests the list of removed paths, which is kept as a JSON array of strings in the drive's program
 * folder. The tests change it through mark and unmark, then check it through is_removed and load,
 * or by the text and write time of the file itself. The file is the shared state, also between
 * processes, so a change made by one must show in another's next load.
 */
#include "pemrik_core/removed.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pemrik_core::removed {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

VPath path(std::string_view text) { return *vpath::parse(text); }

class RemovedTest : public DriveTest {
protected:
  fs::path file() const { return drive().program_folder() / "removed.json"; }
};

TEST_F(RemovedTest, AListedFolderCoversWholeNamesBelowIt) {
  ASSERT_TRUE(mark(drive(), path("/a")));
  EXPECT_TRUE(is_removed(drive(), path("/a")));
  EXPECT_TRUE(is_removed(drive(), path("/a/b/c")));
  // "/ab" begins with the text "/a" but is another name, so a plain prefix comparison would fail
  // here.
  EXPECT_FALSE(is_removed(drive(), path("/ab")));
  EXPECT_FALSE(is_removed(drive(), VPath{}));
  ASSERT_TRUE(mark(drive(), VPath{}));
  EXPECT_FALSE(is_removed(drive(), path("/x")));  // "/" is listed but never matches
}

TEST_F(RemovedTest, MarkingAFolderReplacesWhatLiesBelowIt) {
  ASSERT_TRUE(mark(drive(), path("/a/b")));
  ASSERT_TRUE(mark(drive(), path("/a/c")));
  ASSERT_TRUE(mark(drive(), path("/z")));
  ASSERT_TRUE(mark(drive(), path("/a")));
  EXPECT_EQ(testing::read_file(file()), "[\n  \"/a\",\n  \"/z\"\n]");

  const auto before = fs::last_write_time(file());
  ASSERT_TRUE(mark(drive(), path("/a")));  // listed already: nothing written
  EXPECT_EQ(fs::last_write_time(file()), before);
}

TEST_F(RemovedTest, UnmarkDropsThePathAndBelowButNotAbove) {
  ASSERT_TRUE(mark(drive(), path("/a/b")));
  ASSERT_TRUE(mark(drive(), path("/c")));
  // "/a" itself was never listed, yet unmarking it drops "/a/b" below it.
  ASSERT_TRUE(unmark(drive(), path("/a")));
  EXPECT_EQ(load(drive()), (Set{"/c"}));
  const auto before = fs::last_write_time(file());
  ASSERT_TRUE(unmark(drive(), path("/c/d")));  // inside a listed folder: nothing changes
  EXPECT_EQ(fs::last_write_time(file()), before);
  EXPECT_TRUE(is_removed(drive(), path("/c/d")));
  ASSERT_TRUE(unmark(drive(), path("/c")));
  EXPECT_EQ(testing::read_file(file()), "[]");
}

TEST_F(RemovedTest, MalformedFilesCountAsEmpty) {
  for (const char* text : {"{\"a\": 1}", "[1, 2]", "not json", "[\"/a\""}) {
    testing::write_file(file(), text);
    EXPECT_TRUE(load(drive()).empty()) << text;
  }
  // The file still holds the unclosed array from the last round; mark starts from an empty list,
  // so "/a" is not salvaged from it.
  ASSERT_TRUE(mark(drive(), path("/new")));
  EXPECT_EQ(load(drive()), (Set{"/new"}));
}

TEST_F(RemovedTest, ChangesByAnotherProcessAreSeenAtTheNextLoad) {
  ASSERT_TRUE(mark(drive(), path("/mine")));
  EXPECT_EQ(load(drive()), (Set{"/mine"}));
  ASSERT_TRUE(testing::in_processes(1, [&](int) { return mark(drive(), path("/theirs")).has_value(); }));
  EXPECT_EQ(load(drive()), (Set{"/mine", "/theirs"}));
}

TEST_F(RemovedTest, TwoProcessesMarkingFiveHundredEachLoseNone) {
  // Each mark adds to what the file already holds, so overlapping updates could overwrite one
  // another. The child number keeps the paths distinct, and item-1 doesn't cover item-10, so 2 x
  // 500 marks must leave 1000 entries.
  ASSERT_TRUE(testing::in_processes(2, [&](int child) {
    for (int i = 0; i < 500; ++i)
      if (!mark(drive(), path(fmt::format("/vault/{}/item-{}", child, i)))) return false;
    return true;
  }));
  EXPECT_EQ(load(drive()).size(), 1000u);
  EXPECT_EQ(testing::listing(drive().program_folder()),
            (std::vector<std::string>{"config.lock", "config.toml", "removed.json", "removed.lock"}));
}

}  // namespace
}  // namespace pemrik_core::removed
