#include "pemrik_core/live/timings.hpp"

#include "drive_fixture.hpp"

#include <sys/stat.h>

namespace pemrik_core::live {
namespace {

// The timings file is replaced by each save that has something new, and left alone otherwise:
// the MCP server saves after every call, and most calls time no live source.
TEST(LiveTimings, ASaveWithNothingNewLeavesTheFileAlone) {
  testing::TempFolder folder;
  auto drive = Drive::init(folder.path());
  ASSERT_TRUE(drive.has_value());
  const auto file = timings_file(drive->root());
  auto inode = [&] {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  record("timings test source", Op::read, std::chrono::milliseconds(3), true);
  ASSERT_TRUE(save_timings(*drive).has_value());
  const ino_t first = inode();
  ASSERT_NE(first, ino_t{0});
  ASSERT_TRUE(save_timings(*drive).has_value());
  EXPECT_EQ(inode(), first);

  record("timings test source", Op::read, std::chrono::milliseconds(4), false);
  ASSERT_TRUE(save_timings(*drive).has_value());
  EXPECT_NE(inode(), first);
  bool found = false;
  for (const auto& row : saved_timings(*drive))
    if (row.source == "timings test source") found = row.calls == 2 && row.failures == 1;
  EXPECT_TRUE(found);

  // Another drive gets this process's rows on its first save.
  testing::TempFolder other_folder;
  auto other = Drive::init(other_folder.path());
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(save_timings(*other).has_value());
  EXPECT_FALSE(saved_timings(*other).empty());
}

}  // namespace
}  // namespace pemrik_core::live
