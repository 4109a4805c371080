#include "pemrik_core/files.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::files {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(DescriptorTest, ClosesOnceWhenDroppedAndMovesOwnership) {
  TempFolder folder;
  auto made = create_new(folder.path() / "a");
  ASSERT_TRUE(made);
  const int fd = made->get();
  Descriptor moved = std::move(*made);
  EXPECT_FALSE(*made);
  EXPECT_EQ(moved.get(), fd);
  EXPECT_TRUE(is_open(fd));
  {
    Descriptor other(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int other_fd = other.get();
    other = std::move(moved);  // the one it held is closed, the moved one kept
    EXPECT_FALSE(is_open(other_fd));
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(CreateNewTest, RefusesATakenNameAndKeepsWhatIsThere) {
  TempFolder folder;
  const fs::path file = folder.path() / "taken.txt";
  {
    auto first = create_new(file);
    ASSERT_TRUE(first);
    ASSERT_TRUE(write_all(first->get(), "first"));
    ASSERT_TRUE(first->close());
  }
  auto second = create_new(file);
  ASSERT_FALSE(second);
  EXPECT_TRUE(taken(second.error()));
  EXPECT_EQ(testing::read_file(file), "first");
  EXPECT_FALSE(taken(create_new(folder.path() / "missing/x").error()));
}

TEST(ReadTest, ReadsAtMostTheLimitFromWhereTheFileStands) {
  TempFolder folder;
  const fs::path file = folder.path() / "text";
  ASSERT_TRUE(write_atomic(file, "0123456789"));
  for (const auto& [limit, expected] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, ""}, {4, "0123"}, {10, "0123456789"}, {100, "0123456789"}}) {
    auto read = read_start(file, limit);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, expected) << limit;
  }
  auto fd = open(file, O_RDONLY);
  ASSERT_TRUE(fd);
  ASSERT_EQ(::lseek(fd->get(), 6, SEEK_SET), 6);
  EXPECT_EQ(read_up_to(fd->get(), 100).value(), "6789");
  EXPECT_FALSE(read_start(folder.path() / "missing", 10));

  // A named pipe in a file's place gives what is there without waiting for a writer.
  const fs::path pipe = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto piped = read_start(pipe, 10);
  ASSERT_TRUE(piped);
  EXPECT_EQ(*piped, "");
}

TEST(StampedCacheTest, GivesBackAValueOnlyWhileTheFileKeepsItsStamp) {
  StampedCache<std::string> cache(2);
  const fs::path a = "/drive/a", b = "/drive/b", c = "/drive/c";
  const Stamp first{1, 10, 100, 1}, later{2, 10, 100, 1};
  cache.keep(a, first, std::make_shared<const std::string>("a"));
  ASSERT_TRUE(cache.find(a, first));
  EXPECT_EQ(*cache.find(a, first), "a");
  EXPECT_FALSE(cache.find(a, later));
  EXPECT_FALSE(cache.find(a, std::nullopt));

  // A file that was missing is kept as missing; one read while it could still change is given
  // back only as the latest value.
  cache.keep(b, std::nullopt, std::make_shared<const std::string>("none"));
  EXPECT_TRUE(cache.find(b, std::nullopt));
  cache.keep(b, first, std::make_shared<const std::string>("b"), false);
  EXPECT_FALSE(cache.find(b, first));
  EXPECT_EQ(*cache.latest(b), "b");

  cache.forget(b);
  EXPECT_FALSE(cache.latest(b));
  // Past its size the cache starts over instead of growing.
  cache.keep(b, first, std::make_shared<const std::string>("b"));
  cache.keep(c, first, std::make_shared<const std::string>("c"));
  EXPECT_FALSE(cache.latest(a));
  EXPECT_TRUE(cache.find(c, first));
}

}  // namespace
}  // namespace pemrik_core::files
