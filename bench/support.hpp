// What the import benchmarks share: a fixed vocabulary of made-up words for generated
// exports, and a child process run to time it and read its peak resident memory (the
// measured side runs in a fresh image, so the generator's memory never counts).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace bench_support {

// 3,000 lower-case words of 2 to 10 letters, the same on every run.
inline const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::mt19937 random(7);
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      for (int k = 0, n = 2 + static_cast<int>(random() % 9); k < n; ++k) word += static_cast<char>('a' + random() % 26);
      out.push_back(word);
    }
    return out;
  }();
  return words;
}

struct ChildRun {
  int status = -1;  // the exit status, -1 when the child did not exit normally
  double seconds = 0;
  double peak_megabytes = 0;
  std::string output;  // its standard output, when asked for
  std::uint64_t lines = 0;  // the lines of its standard output read, when it was read
};

// How a child's standard output is dealt with: left as ours, thrown away, read into the
// run's `output` (a pipe, so a tool that treats /dev/null as "answer nothing" does its work),
// or read and only its lines counted.
enum class ChildOutput { Shown, Quiet, Kept, Counted };

// Runs the command (looked up on PATH) in a child started with posix_spawn, which costs the
// same whatever this process holds, its standard output as `output` says. With `most_lines`,
// reading stops after that many lines and the pipe is closed, as `| head` does; the child's
// status is then whatever the closed pipe gave it.
inline ChildRun run_child_process(const std::vector<std::string>& command, ChildOutput output,
                                  std::uint64_t most_lines = 0) {
  const bool read = output == ChildOutput::Kept || output == ChildOutput::Counted;
  int pipe_ends[2] = {-1, -1};
  if (read && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == ChildOutput::Quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (read) posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<std::string> copy = command;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);  // a child that shares our output writes after what we wrote
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun out;
  if (read) ::close(pipe_ends[1]);
  if (spawned != 0) {
    if (read) ::close(pipe_ends[0]);
    return out;
  }
  if (read) {
    static char buffer[1 << 16];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      const std::size_t size = static_cast<std::size_t>(got);
      if (most_lines > 0) {
        // Only the lines up to the last one wanted are taken.
        std::size_t taken = 0;
        while (taken < size && out.lines < most_lines)
          if (buffer[taken++] == '\n') ++out.lines;
        if (output == ChildOutput::Kept) out.output.append(buffer, taken);
        if (out.lines == most_lines) break;
        continue;
      }
      out.lines += static_cast<std::uint64_t>(std::count(buffer, buffer + size, '\n'));
      if (output == ChildOutput::Kept) out.output.append(buffer, size);
    }
    ::close(pipe_ends[0]);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.peak_megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return out;
}

// The same; with `quiet` its standard output goes to /dev/null.
inline ChildRun run_child_process(const std::vector<std::string>& command, bool quiet = false) {
  return run_child_process(command, quiet ? ChildOutput::Quiet : ChildOutput::Shown);
}

// Runs this program again with the arguments (its child mode).
inline ChildRun run_self(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), std::filesystem::read_symlink("/proc/self/exe").string());
  return run_child_process(arguments);
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The runs of each side of an import benchmark: their times and the largest peak memory.
struct SideRuns {
  std::vector<double> seconds;
  double peak_mb = 0;
};

// Runs the command as a quiet child and adds its time and peak memory to the side; false,
// with a line, when it fails.
inline bool timed_side(std::map<std::string, SideRuns>& sides, const std::string& side,
                       const std::vector<std::string>& command) {
  const auto run = run_child_process(command, true);
  if (run.status != 0) {
    std::fprintf(stderr, "%s failed\n", side.c_str());
    return false;
  }
  auto& into = sides[side];
  into.seconds.push_back(run.seconds);
  into.peak_mb = std::max(into.peak_mb, run.peak_megabytes);
  return true;
}

}  // namespace bench_support
