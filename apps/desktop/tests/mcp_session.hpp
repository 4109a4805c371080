// One MCP session with the real pemrik-desktop in its command-line mode for the AI app "a",
// as an AI app holds one: each request answered before the next is sent. The MCP mode's
// tests and the live mounts' tests drive it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pemrik_desktop::testing {

// One MCP session with the executable, each call answered before the next is sent.
class Session {
public:
  explicit Session(const std::filesystem::path& drive, const std::vector<std::string>& env = {}) {
    // Close-on-exec, so that no other child of the test (a server it restarts) holds the
    // executable's input open after `end`.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv_text = {PEMRIK_DESKTOP_EXE, "mcp", "--drive", drive.string(), "--client", "a"};
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    greeting_ = answer(0);
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  // The answer to initialize.
  const nlohmann::json& greeting() const { return greeting_; }
  pid_t pid() const { return pid_; }
  // The result of one tool call; null when the server ended without answering it.
  nlohmann::json call(const std::string& tool, const nlohmann::json& arguments) {
    const int id = ++last_;
    send(nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump());
    const auto message = answer(id);
    return message.is_object() ? message.value("result", nlohmann::json()) : nlohmann::json();
  }
  // Closes the input and gives the exit status.
  int end() {
    ::close(std::exchange(in_, -1));
    ::close(std::exchange(out_, -1));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Session() {
    if (in_ >= 0) end();
  }

private:
  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) < 0) {
    }
  }
  nlohmann::json answer(int id) {
    for (;;) {
      for (std::size_t end; (end = read_.find('\n')) != std::string::npos;) {
        auto message = nlohmann::json::parse(read_.substr(0, end), nullptr, false);
        read_.erase(0, end + 1);
        if (message.is_object() && message.value("id", -1) == id) return message;
      }
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, 60'000) <= 0) return {};
      char buffer[65536];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) return {};
      read_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int last_ = 0;
  std::string read_;
  nlohmann::json greeting_;
};

// The text parts of a tool's result, joined.
inline std::string text_of(const nlohmann::json& result) {
  std::string text;
  if (result.is_object())
    for (const auto& part : result.value("content", nlohmann::json::array())) text += part.value("text", "");
  return text;
}

inline bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace pemrik_desktop::testing
