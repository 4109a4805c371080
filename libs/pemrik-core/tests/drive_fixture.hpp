// Temporary drives for the tests of the drive model: each test gets a fresh drive in a folder
// that is removed afterwards, and helpers to change its settings and run work in processes.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pemrik_core::testing {

// A drive made for a first run in a fresh folder.
class DriveTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = make_drive(folder_.path());
    ASSERT_TRUE(made) << made.error().message();
    drive_.emplace(*made);
  }
  const Drive& drive() const { return *drive_; }
  std::filesystem::path root() const { return drive_->root(); }
  // Adds vaults and AI apps to the settings.
  void edit(const std::function<void(config::Config&)>& change) {
    auto ok = drive().edit_config([&](config::Config& settings) -> Status {
      change(settings);
      return {};
    });
    ASSERT_TRUE(ok) << ok.error().message();
  }

  TempFolder folder_;
  std::optional<Drive> drive_;
};

// Waits for every child; true when each ended with status 0.
inline bool all_succeed(const std::vector<pid_t>& children) {
  bool all = true;
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

// Runs `work` in `count` child processes at once and waits for all; true when every child
// ended with status 0.
template <typename Work>
bool in_processes(int count, Work work) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const bool ok = work(i);
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  return all_succeed(children);
}

// Runs each command line in a fresh process at once and waits for all; true when every one
// ended with status 0. For work whose libraries keep thread pools that a fork does not carry
// over (the picture decoder's).
inline bool in_fresh_processes(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> children;
  for (const auto& command : commands) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    children.push_back(pid);
  }
  return all_succeed(children);
}

// Every file and folder below a folder, as relative paths, folders marked with a final "/".
inline std::vector<std::string> listing(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = std::filesystem::relative(item.path(), folder).string();
    if (item.is_directory() && !item.is_symlink()) name += "/";
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pemrik_core::testing
