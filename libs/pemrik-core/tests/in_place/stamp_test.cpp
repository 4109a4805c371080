/*
 * Checks the stamp text given for files and folders, and the duration text it ends in. Where a
 * whole stamp is compared, the modification time is set by hand first, as the time of writing
 * would change from run to run.
 */
#include "pemrik_core/in_place/stamp.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::in_place {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

void set_mtime(const fs::path& file, std::int64_t seconds, long nanos) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(DurationText, WholeUnitsAndTheFractionWithoutTrailingZeros) {
  const struct {
    nanoseconds duration;
    const char* text;
  } cases[] = {{seconds(1700000000) + milliseconds(250), "1700000000.25s"},
               {seconds(1700000000), "1700000000s"},
               {seconds(1) + nanoseconds(1), "1.000000001s"},
               {milliseconds(250), "250ms"},
               {microseconds(1500), "1.5ms"},
               {nanoseconds(1500), "1.5µs"},
               {nanoseconds(999), "999ns"},
               {nanoseconds(0), "0ns"}};
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.duration), c.text) << c.text;
}

TEST(Stamp, FilesAndFoldersHaveOneLinksAndOldFilesNone) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "report.pdf";
  testing::write_file(file, std::string(1234, 'x'));
  set_mtime(file, 1700000000, 250'000'000);
  // Kind, size in bytes and modification time: 250,000,000 ns past the second become .25s.
  EXPECT_EQ(stamp(file), "f:1234:1700000000.25s");

  fs::create_directory(folder.path() / "sub");
  const auto sub = stamp(folder.path() / "sub");
  ASSERT_TRUE(sub);
  // The folder's time isn't set here, so just the prefix can be foretold.
  EXPECT_TRUE(sub->starts_with("d:")) << *sub;

  fs::create_symlink(file, folder.path() / "link.pdf");
  EXPECT_FALSE(stamp(folder.path() / "link.pdf"));
  EXPECT_FALSE(stamp(folder.path() / "missing"));

  const fs::path old = folder.path() / "old.txt";
  testing::write_file(old, "x");
  set_mtime(old, -10, 0);
  // Ten seconds before the epoch gives no stamp; 0.25 s after it does.
  EXPECT_FALSE(stamp(old));
  set_mtime(old, 0, 250'000'000);
  EXPECT_EQ(stamp(old), "f:1:250ms");
}

}  // namespace
}  // namespace pemrik_core::in_place
