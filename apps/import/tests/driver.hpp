// What the end-to-end tests of the importers share: temporary folders, running a program
// with its outputs collected, fixtures made once per version of their script, and a snapshot
// of every file's bytes and modification time to prove that a repeated run changes nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace driver {

namespace fs = std::filesystem;

class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "pemrik-import-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
};

// Runs a program with the arguments and extra environment, collecting both outputs.
inline Outcome run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  int out[2], err[2];
  if (::pipe(out) || ::pipe(err)) std::abort();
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
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The inputs a fixture script makes, made once for each version of the script: every test
// process uses the same folder in the build tree, made whole in a temporary folder and
// renamed into place.
inline fs::path fixtures_of(const std::string& script_path, const fs::path& cache) {
  const std::string script = read_file(script_path);
  const fs::path ready = cache / std::to_string(std::hash<std::string>{}(script));
  if (fs::is_directory(ready)) return ready;
  fs::create_directories(ready.parent_path());
  std::string pattern = (ready.parent_path() / "making-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const auto done = run({"python3", script_path, pattern});
  if (done.status != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", script_path.c_str(), done.err.c_str());
    std::abort();
  }
  std::error_code taken;
  fs::rename(pattern, ready, taken);  // another test process may have been first
  if (taken) fs::remove_all(pattern, taken);
  return ready;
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

inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace driver
