// What the tests that mount encrypted drives share (the drive lock's and the desktop's): why
// they can't run on this computer, unmounting whatever a test left mounted below its
// temporary folder, a process that keeps a file of a drive open, and stand-in programs put
// first on the program search path.
#pragma once

#include "pemrik_lock/image.hpp"
#include "pemrik_lock/mountinfo.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pemrik_lock::testing {

// Why encrypted drives can't be mounted here, or absent when they can.
inline std::optional<std::string> why_no_fuse() {
  if (::access("/dev/fuse", F_OK) != 0) return "there is no /dev/fuse on this computer";
  if (!supported()) return "gocryptfs, fusermount3 or access to /dev/fuse is missing";
  return std::nullopt;
}

// Unmounts every gocryptfs mount at or below the folder; lazily, so that nothing a test left
// busy keeps it, and the folder can then be removed without reaching into a mounted drive.
inline void unmount_below(const std::filesystem::path& folder) {
  auto table = mountinfo::read_table();
  if (!table) return;
  const std::string prefix = folder.string() + "/";
  for (const auto& mount : mountinfo::parse(*table)) {
    if (mount.type != "fuse.gocryptfs" || !(mount.mount_point + "/").starts_with(prefix)) continue;
    const std::string command = "fusermount3 -u -z '" + mount.mount_point + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {}
  }
}

// `sleep 60` with the file open as its standard input, as an app holding a file of the
// drive open; ended when dropped.
class FileHolder {
public:
  explicit FileHolder(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fd, 0);
    char sleep[] = "sleep";
    char sixty[] = "60";
    char* argv[] = {sleep, sixty, nullptr};
    if (::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  ~FileHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool running() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

// Programs of the test's own, found before the real ones for as long as this lives.
class PathShims {
public:
  explicit PathShims(const std::filesystem::path& folder, bool only_these = false) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    const std::string changed = only_these ? folder_.string() : folder_.string() + ":" + saved_;
    ::setenv("PATH", changed.c_str(), 1);
  }
  ~PathShims() { ::setenv("PATH", saved_.c_str(), 1); }
  PathShims(const PathShims&) = delete;
  PathShims& operator=(const PathShims&) = delete;

  void add(const std::string& name, const std::string& script) {
    std::ofstream(folder_ / name, std::ios::binary) << "#!/bin/sh\n" << script;
    std::filesystem::permissions(folder_ / name, std::filesystem::perms::owner_all);
  }

private:
  std::filesystem::path folder_;
  std::string saved_;
};

// Where a program is found on the program search path now.
inline std::string found(const std::string& program) {
  FILE* pipe = ::popen(("command -v " + program).c_str(), "r");
  char buffer[4096] = {};
  const std::size_t got = pipe ? std::fread(buffer, 1, sizeof buffer - 1, pipe) : 0;
  if (pipe) ::pclose(pipe);
  std::string out(buffer, got);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace pemrik_lock::testing
