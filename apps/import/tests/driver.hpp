// What the importers' end-to-end tests share: temporary folders, running the pemrik-import
// driver and other programs, exports made once by a fixture script and kept in the build
// tree, and snapshots of every file's bytes and modification time.
#pragma once

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace import_test {

namespace fs = std::filesystem;
using nlohmann::json;

using pemrik_core::testing::read_file;
using pemrik_core::testing::TempFolder;

inline std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return out;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  long peak_kib = 0;  // the most memory the program held at once (its peak resident set)
};

// Runs a program with the arguments and extra environment, collecting both outputs.
inline Outcome run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  int out[2], err[2];
  // Close-on-exec, so a program another thread starts meanwhile never holds these pipes open.
  if (::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  Outcome result;
  result.err = drain(err[0]);
  result.out = drain(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// Starts a program with its outputs thrown away, for tests that kill it part way; -1 when it
// can't be started.
inline pid_t start_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// The exports a script makes, made once for each version of the script and of the files it
// reads: every test process uses the same folder in the build tree, made whole in a
// temporary folder and renamed into place.
inline fs::path made_by(const std::string& script, const std::vector<std::string>& inputs, const fs::path& cache) {
  std::string versions = read_file(script);
  for (const auto& input : inputs) versions += read_file(input);
  const fs::path ready = cache / std::to_string(std::hash<std::string>{}(versions));
  if (fs::is_directory(ready)) return ready;
  fs::create_directories(ready.parent_path());
  std::string pattern = (ready.parent_path() / "making-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const auto done = run({"python3", script, pattern});
  if (done.status != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", script.c_str(), done.err.c_str());
    std::abort();
  }
  std::error_code taken;
  fs::rename(pattern, ready, taken);  // another test process may have been first
  if (taken) fs::remove_all(pattern, taken);
  return ready;
}

// The exports of a script that reads no other file.
inline fs::path fixtures_from(const std::string& script) { return made_by(script, {}, PEMRIK_FIXTURES_CACHE); }
// The same for a script of this folder, named by its file name; made once per process.
inline const fs::path& fixtures_of(const std::string& script) {
  static std::map<std::string, fs::path> made;
  auto [at, fresh] = made.try_emplace(script);
  if (fresh) at->second = fixtures_from((fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / script).string());
  return at->second;
}

struct FileState {
  std::string bytes;
  std::int64_t modified_ns = 0;
  bool operator==(const FileState&) const = default;
};

inline std::map<std::string, FileState> snapshot(const fs::path& folder) {
  std::map<std::string, FileState> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    out[entry.path().lexically_relative(folder).string()] =
        FileState{read_file(entry.path()), info.st_mtim.tv_sec * 1'000'000'000ll + info.st_mtim.tv_nsec};
  }
  return out;
}

// The files that differ between two snapshots (added, removed or changed), for messages.
inline std::vector<std::string> differences(const std::map<std::string, FileState>& before,
                                            const std::map<std::string, FileState>& after) {
  std::vector<std::string> out;
  for (const auto& [name, state] : before) {
    const auto it = after.find(name);
    if (it == after.end()) out.push_back("removed " + name);
    else if (!(it->second == state)) out.push_back("changed " + name);
  }
  for (const auto& [name, state] : after)
    if (!before.contains(name)) out.push_back("added " + name);
  return out;
}

inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A document an import must write: the parts it must show and those it must not.
struct Expected {
  std::string path;
  std::vector<std::string> shows;
  std::vector<std::string> leaves_out = {};
};

// One drive for each test, imported into by the driver from the exports of `exports()`.
class DriverTest : public ::testing::Test {
protected:
  virtual const fs::path& exports() const = 0;
  fs::path root() const { return drive_.path() / "drive"; }
  Outcome import(const std::string& connector, const std::string& fixture, std::vector<std::string> more = {},
             const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {PEMRIK_IMPORT_EXE, "--drive", root().string(), "--connector", connector};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back((exports() / fixture).string());
    return run(args, env);
  }
  // The report of an import that must succeed.
  json report(const std::string& connector, const std::string& fixture, std::vector<std::string> more = {},
              const std::vector<std::string>& env = {}) {
    const auto done = import(connector, fixture, std::move(more), env);
    EXPECT_EQ(done.status, 0) << connector << " " << fixture << ": " << done.err;
    if (done.status != 0) return json::object();
    return json::parse(done.out);
  }
  std::string document(const std::string& path) const {
    const auto file = root() / path;
    EXPECT_TRUE(fs::is_regular_file(file)) << path;
    return read_file(file);
  }
  void expect_documents(const std::vector<Expected>& files) const {
    for (const auto& expected : files) {
      const auto text = document(expected.path);
      for (const auto& part : expected.shows)
        EXPECT_NE(text.find(part), std::string::npos) << expected.path << " lacks " << part << "\n" << text;
      for (const auto& part : expected.leaves_out)
        EXPECT_EQ(text.find(part), std::string::npos) << expected.path << " has " << part;
    }
  }

  TempFolder drive_;
};

}  // namespace import_test
