// `can_run`: which files of this computer are shown in the file manager instead of opened,
// judged by their execute bits, their first bytes and their extension.
#include "pemrik_desktop/commands/files/runnable.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::string content;
  bool executable;
  bool runs;
};

TEST(CanRun, JudgesExecuteBitsFirstBytesAndExtensions) {
  const std::string mach_o("\xCF\xFA\xED\xFE rest", 9);
  const std::string elf("\x7F" "ELF\x02\x01", 6);
  const Case cases[] = {
      {"Installer.PKG", "data", false, true},     // the extension is compared in lower case
      {"notes.txt", "plain words", true, false},  // an execute bit alone doesn't make text run
      {"tool", "plain words", true, true},        // executable without extension: whatever it holds
      {"tool-off", "plain words", false, false},
      {"data.bin", mach_o, true, true},
      {"data2.bin", mach_o, false, false},        // a header counts only with an execute bit
      {"app.bin", elf, true, true},
      {"script.txt", "#!/bin/sh\n", true, true},
      {"script2.txt", "#!/bin/sh\n", false, false},
      {"archive.tar.gz", "gz", false, false},     // the extension is the last part only
      {".profile", "export A=1\n", false, false}, // a leading dot makes no extension
      {".bashrc", "export A=1\n", true, true},
      {"empty", "", true, true},                  // nothing to read, no extension
      {"setup.desktop", "[Desktop Entry]\n", false, true},
      {"Tool.AppImage", "data", false, true},
      {"package.deb", "data", false, true},
      {"photo.jpg", "\xFF\xD8\xFF", false, false},
      {"trailing.", "data", false, false},        // an empty extension counts as none
      {"trailing2.", "data", true, true},
  };
  pemrik_core::testing::TempFolder folder;
  for (const auto& c : cases) {
    const fs::path file = folder.path() / c.name;
    std::ofstream(file, std::ios::binary) << c.content;
    fs::permissions(file, c.executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(can_run(file), c.runs) << c.name;
  }
}

TEST(CanRun, JudgesWhatCantBeReadByItsNameAlone) {
  pemrik_core::testing::TempFolder folder;
  fs::create_directory(folder.path() / "Mail.app");
  fs::create_directory(folder.path() / "Photos");
  fs::create_directory_symlink(folder.path() / "gone", folder.path() / "link.sh");
  fs::create_directory_symlink(folder.path() / "gone", folder.path() / "link");
  EXPECT_TRUE(can_run(folder.path() / "Mail.app"));
  EXPECT_FALSE(can_run(folder.path() / "Photos"));
  EXPECT_TRUE(can_run(folder.path() / "link.sh"));
  EXPECT_FALSE(can_run(folder.path() / "link"));
  EXPECT_TRUE(can_run(folder.path() / "missing.command"));
  EXPECT_FALSE(can_run(folder.path() / "missing"));
  EXPECT_FALSE(can_run(folder.path() / ".."));
}

TEST(CanRun, AnExecutableFileThatCantBeOpenedIsJudgedAsUnread) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  pemrik_core::testing::TempFolder folder;
  const fs::path tool = folder.path() / "tool";
  const fs::path text = folder.path() / "notes.txt";
  for (const auto& file : {tool, text}) {
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_exec);
  }
  EXPECT_TRUE(can_run(tool));
  EXPECT_FALSE(can_run(text));
}

}  // namespace
}  // namespace pemrik_desktop
