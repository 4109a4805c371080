/*
 * Checks how the environment decides where the data and cache folders lie, and how contents of the
 * folders under the old lower-case name move to the new ones. The tests set HOME and the XDG
 * variables through a small guard object, and the move works inside a temporary home folder.
 */
#include "pemrik_core/user_folders.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pemrik_core::user_folders {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The variables a test sets, put back as they were at its end.
class Variables {
public:
  ~Variables() {
    for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  void set(const std::string& name, std::optional<std::string> value) {
    const char* now = std::getenv(name.c_str());
    // Copied into a string before the variable changes, since the pointer from getenv may not
    // outlive setenv. An empty optional records that the variable was not set, which differs from
    // set to "".
    saved_.emplace_back(name, now ? std::optional<std::string>(now) : std::nullopt);
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UserFolders, AreTheProgramsFolderInTheDataAndCacheFoldersWithTheHomeFoldersBehindThem) {
  Variables variables;
  variables.set("HOME", "/home/ann");
  variables.set("XDG_DATA_HOME", "/data");
  variables.set("XDG_CACHE_HOME", "relative/cache");  // not absolute: not taken
  EXPECT_EQ(data(), fs::path("/data/Pemrik"));
  EXPECT_EQ(cache(), fs::path("/home/ann/.cache/Pemrik"));
  variables.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(data(), fs::path("/home/ann/.local/share/Pemrik"));
  // With both XDG_DATA_HOME and HOME gone there is nothing to build on, so the answer is empty and
  // not a relative path.
  variables.set("HOME", std::nullopt);
  EXPECT_EQ(data(), std::nullopt);
}

TEST(UserFolders, WhatTheOldNameHeldMovesInWithoutReplacingAnything) {
  testing::TempFolder home;
  Variables variables;
  variables.set("HOME", home.path().string());
  variables.set("XDG_DATA_HOME", std::nullopt);
  variables.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  // Old and new name differ only in case, so this test needs a file system that tells case apart.
  const fs::path old_data = home.path() / ".local/share/pemrik";
  write_file(old_data / "telegram" / "a1" / "td.binlog", "signed in");
  write_file(old_data / "webview" / "localstorage", "old");
  // The one clash: this file exists under both names, while telegram and linkedin have no
  // counterpart in the new folders.
  write_file(home.path() / ".local/share/Pemrik/webview/localstorage", "new");
  write_file(home.path() / "cache/pemrik/linkedin/export.zip", "zip");

  move_from_old_name();

  EXPECT_EQ(read_file(home.path() / ".local/share/Pemrik/telegram/a1/td.binlog"), "signed in");
  EXPECT_EQ(read_file(home.path() / ".local/share/Pemrik/webview/localstorage"), "new");
  // What was already there stays, so the old folder keeps what could not move.
  EXPECT_EQ(read_file(old_data / "webview" / "localstorage"), "old");
  EXPECT_FALSE(fs::exists(old_data / "telegram"));
  EXPECT_EQ(read_file(home.path() / "cache/Pemrik/linkedin/export.zip"), "zip");
  // Nothing clashed in the cache, so here the old folder itself goes too.
  EXPECT_FALSE(fs::exists(home.path() / "cache/pemrik"));
  // Nothing left to move: a second run changes nothing.
  move_from_old_name();
  EXPECT_EQ(read_file(old_data / "webview" / "localstorage"), "old");
}

}  // namespace
}  // namespace pemrik_core::user_folders
