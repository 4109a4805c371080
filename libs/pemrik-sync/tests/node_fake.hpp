// A fake service written for Node on npm packages (Google's OAuth endpoints, the account
// service), started from the build folder's copy of tests/js for one test and stopped by its
// process id when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pemrik_sync::testing {

// Where CMake installed the fakes' npm packages.
inline std::filesystem::path fakes_folder() { return std::filesystem::path(PEMRIK_BINARY_DIR) / "sync-fakes"; }

class NodeFake {
public:
  // Runs `node {script} {args}` and waits up to 20 seconds for its {"port": N} line.
  NodeFake(const std::string& script, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, fakes_folder().c_str());
    std::vector<std::string> words = {"node", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    pollfd wait_for{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&wait_for, 1, 20'000) > 0) {
      char buffer[256];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.contains("port")) port_ = parsed["port"].get<int>();
    if (parsed.is_object()) announced_ = parsed;
  }
  ~NodeFake() { stop(); }
  NodeFake(const NodeFake&) = delete;
  NodeFake& operator=(const NodeFake&) = delete;

  // Ends the fake (the service goes away, as a crashed or unreachable one would).
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  std::optional<int> port() const { return port_; }
  // The whole line the fake printed once listening (fakes with several ports name them there).
  const nlohmann::json& announced() const { return announced_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_.value_or(0)) + std::string(path);
  }

private:
  pid_t pid_ = -1;
  std::optional<int> port_;
  nlohmann::json announced_;
};

}  // namespace pemrik_sync::testing
