#include "pemrik_core/links/temp_copy.hpp"

#include "drive_fixture.hpp"

#include <sys/stat.h>

namespace pemrik_core::links::browser {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Points the system's temporary folder at a folder of the test's own for its lifetime.
class OwnTemporaryFolder {
public:
  OwnTemporaryFolder() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  ~OwnTemporaryFolder() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  const fs::path& path() const { return folder_.path(); }

private:
  TempFolder folder_;
  std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(TempCopy, CopiesTheDatabaseAndItsCompanionsPrivatelyAndRemovesThem) {
  TempFolder source;
  OwnTemporaryFolder temporary;
  write_file(source.path() / "Chats.db", "main");
  write_file(source.path() / "Chats.db-wal", "log");
  fs::path dir;
  {
    auto copy = TempCopy::of(source.path() / "Chats.db", "whatsapp");
    ASSERT_TRUE(copy) << copy.error().message();
    dir = copy->dir();
    EXPECT_EQ(dir.parent_path(), temporary.path());
    EXPECT_TRUE(dir.filename().string().starts_with("pemrik-whatsapp-history-"));
    EXPECT_EQ(dir.filename().string().size(), std::string("pemrik-whatsapp-history-").size() + 6);
    EXPECT_EQ(copy->path(), dir / "History.sqlite");
    EXPECT_EQ(read_file(copy->path()), "main");
    EXPECT_EQ(read_file(dir / "History.sqlite-wal"), "log");
    EXPECT_FALSE(fs::exists(dir / "History.sqlite-journal"));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(copy->path()), 0600u);
    // Moving the copy hands the folder over without removing it.
    TempCopy moved = std::move(*copy);
    EXPECT_TRUE(fs::exists(moved.path()));
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::is_empty(temporary.path()));
  // The original is left as it was.
  EXPECT_EQ(read_file(source.path() / "Chats.db"), "main");
}

TEST(TempCopy, AFailedCopyLeavesNoFolderBehind) {
  OwnTemporaryFolder temporary;
  // A regular file whose reading fails at once.
  auto copy = TempCopy::of("/proc/self/mem", "test");
  ASSERT_FALSE(copy);
  EXPECT_TRUE(fs::is_empty(temporary.path()));
  // A missing source copies nothing, and is no failure.
  auto missing = TempCopy::of(temporary.path() / "none.db", "test");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(fs::exists(missing->path()));
}

}  // namespace
}  // namespace pemrik_core::links::browser
