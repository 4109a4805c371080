#include "pemrik_core/config/cache.hpp"

#include "drive_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::config {
namespace {

constexpr std::string_view kOneApp = "version = 1\n\n[[client]]\nid = \"claude\"\nname = \"Claude\"\n";
constexpr std::string_view kTwoApp = "version = 1\n\n[[client]]\nid = \"claude\"\nname = \"Cloude\"\n";

void age(const std::filesystem::path& file, int seconds) {
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  timespec times[2] = {info.st_atim, info.st_mtim};
  times[0].tv_sec -= seconds;
  times[1].tv_sec -= seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Every read sees the file as it is: an unchanged text gives the value parsed before, a text
// rewritten in place (even at once and at the same length) or replaced by a rename is parsed
// anew, and a refused text is refused again until it is mended.
TEST(ConfigCache, EveryReadSeesTheFileAsItIsNow) {
  testing::TempFolder folder;
  auto drive = Drive::init(folder.path());
  ASSERT_TRUE(drive.has_value());
  const auto file = drive->config_file();
  testing::write_file(file, kOneApp);
  auto first = drive->settings();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)->client.at(0).name, "Claude");
  EXPECT_EQ(drive->settings().value(), *first);

  testing::write_file(file, kTwoApp);  // same length, same inode, at once
  EXPECT_EQ(drive->settings().value()->client.at(0).name, "Cloude");

  // A settled file is known by its stamp; a rename-saved change shows at once.
  testing::write_file(file, kOneApp);
  age(file, 10);
  const auto settled = drive->settings().value();
  EXPECT_EQ(settled->client.at(0).name, "Claude");
  EXPECT_EQ(drive->settings().value(), settled);
  testing::write_file(folder.path() / ".pemrik" / "new.toml", kTwoApp);
  std::filesystem::rename(folder.path() / ".pemrik" / "new.toml", file);
  age(file, 10);
  EXPECT_EQ(drive->settings().value()->client.at(0).name, "Cloude");

  testing::write_file(file, "version = 2\n");
  EXPECT_FALSE(drive->settings().has_value());
  EXPECT_FALSE(drive->settings().has_value());
  testing::write_file(file, kOneApp);
  EXPECT_EQ(drive->settings().value()->client.at(0).name, "Claude");
  std::filesystem::remove(file);
  EXPECT_FALSE(drive->settings().has_value());
}

}  // namespace
}  // namespace pemrik_core::config
