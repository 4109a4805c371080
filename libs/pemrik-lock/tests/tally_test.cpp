// Counting a folder tree's files and bytes, as the check of an encryption's copy.
#include "pemrik_lock/tally.hpp"

#include "lock_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace pemrik_lock::testing {
namespace {

TEST(Tally, CountsEveryNonFolderOnceAndSkipsBookkeepingOnlyAtTheTop) {
  TempFolder folder;
  const fs::path top = folder.path() / "drive";
  write(top / "a.txt", "12345");
  write(top / "deep" / "deeper" / "b.bin", std::string(1000, 'x'));
  fs::create_directories(top / "empty");
  fs::create_symlink("a.txt", top / "link");             // its own size: 5 bytes of target
  fs::create_symlink("/nowhere/at/all", top / "broken");  // never followed
  for (const char* skipped : {".Trashes", ".Spotlight-V100", ".TemporaryItems", ".fseventsd"}) {
    write(top / skipped / "x", "not counted");
    write(top / "deep" / skipped, "counted");
  }
  // Eight entries: a.txt, b.bin, the two links and the four bookkeeping names under "deep", which
  // count there with 7 bytes each. That makes 5 + 1000 + 5 + 15 + 28 = 1053 bytes; the folders
  // themselves add nothing.
  EXPECT_EQ(tally(top), (Tally{8, 5 + 1000 + 5 + 15 + 4 * 7}));
  EXPECT_EQ(tally(top / "empty"), (Tally{0, 0}));
}

TEST(Tally, AFolderOfManyFoldersNeedsFewDescriptors) {
  TempFolder folder;
  const fs::path top = folder.path() / "drive";
  for (int i = 0; i < 300; ++i) write(top / "mail" / std::to_string(i) / "m.eml", "x");
  rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit few = before;
  // Only the soft limit is lowered, so the process may raise it again afterwards. With 64
  // descriptors, a walk that kept one open for each of the 300 sibling folders would fail.
  few.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  // The result is held until the old limit is back, so the check runs with the usual number of
  // descriptors.
  const auto counted = tally(top);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(counted, (Tally{300, 300}));
}

TEST(Tally, AFolderThatCantBeReadIsAnError) {
  TempFolder folder;
  // A missing folder has to differ from an empty one, which gives a tally of zero files and zero
  // bytes.
  auto missing = tally(folder.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Io>());
}

}  // namespace
}  // namespace pemrik_lock::testing
