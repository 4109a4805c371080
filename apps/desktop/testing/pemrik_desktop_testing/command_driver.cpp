/*
 * Starts the command program as a child with pipes on its standard input and output, and talks to
 * it in lines of JSON. A reader thread sorts what the child prints into replies and other lines,
 * under one mutex, and wakes the waiting callers. A call writes its line and then waits for the
 * reply with its own id, so events printed in between don't disturb it.
 */
#include "pemrik_desktop_testing/command_driver.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

extern char** environ;

namespace pemrik_desktop::testing {

CommandDriver::CommandDriver(const std::filesystem::path& drive, std::vector<std::string> env, std::vector<std::string> args,
                             bool memory_secrets) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals != std::string_view::npos) vars[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  for (const auto& entry : env) {
    auto equals = entry.find('=');
    // "HOME=" has its equals sign at 4, the last index of 5 characters, so HOME is removed;
    // "HOME=/tmp" sets it.
    if (equals == entry.size() - 1) vars.erase(entry.substr(0, equals));
    else vars[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : vars) environment.push_back(name + "=" + value);
  std::vector<std::string> argv_text = {PEMRIK_CMD_EXE, "--drive", drive.string()};
  if (memory_secrets) argv_text.emplace_back("--memory-secrets");
  argv_text.insert(argv_text.end(), args.begin(), args.end());

  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of the child; only the copies made by dup2 below, on 0
  // and 1, survive there.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv, envp;
  // These pointers lead into the strings above, which must not change until the spawn is done.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) throw std::runtime_error("spawn");
  // The parent then closes the child's two ends. If it kept the write end of the output open, the
  // reader would never see the end of the file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  // Started last, since the thread reads from out_ at once.
  reader_ = std::thread([this] { read_lines(); });
}

CommandDriver::~CommandDriver() {
  ::close(in_);
  // The reader keeps draining output during this wait, so the child can't hang on a full pipe.
  // out_ is closed only after the join, because the thread still reads from it.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  if (reader_.joinable()) reader_.join();
  ::close(out_);
}

void CommandDriver::read_lines() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    auto got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    // One read may hold several lines or part of one; the unfinished rest stays in pending for the
    // next read.
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      std::lock_guard hold(mutex_);
      if (line.starts_with("{\"id\":")) replies_.push_back(std::move(line));
      else others_.push_back(std::move(line));
      changed_.notify_all();
    }
  }
  // Wakes callers still waiting, so they needn't sit out their patience once the output has ended.
  std::lock_guard hold(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::string CommandDriver::call(std::string_view cmd, std::string_view args_json, std::chrono::milliseconds patience) {
  const int id = ++next_id_;
  // The name and arguments are pasted in unescaped, so the arguments must be valid JSON without
  // line breaks.
  std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + std::string(cmd) + "\",\"args\":" + std::string(args_json) + "}\n";
  for (std::size_t at = 0; at < line.size();) {
    auto wrote = ::write(in_, line.data() + at, line.size() - at);
    if (wrote <= 0) return "(the driver ended)";
    at += static_cast<std::size_t>(wrote);
  }
  // The comma ends the number, so id 1 doesn't match a reply to 12. The reply `{"id":1,"ok":true}`
  // is returned as `{"ok":true}`.
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  std::unique_lock hold(mutex_);
  std::string reply = "(no reply)";
  // Replies are searched before ended_ is looked at, so one that came just before the end is still
  // found. A reply arriving after the time is up stays queued, and no later call takes it, as ids
  // aren't reused.
  changed_.wait_for(hold, patience, [&] {
    for (auto it = replies_.begin(); it != replies_.end(); ++it)
      if (it->starts_with(prefix)) {
        reply = "{" + it->substr(prefix.size());
        replies_.erase(it);
        return true;
      }
    return ended_;
  });
  return reply;
}

void CommandDriver::choose(const std::vector<std::optional<std::string>>& answers) {
  nlohmann::json list = nlohmann::json::array();
  // A missing answer is sent as null.
  for (const auto& answer : answers) list.push_back(answer ? nlohmann::json(*answer) : nlohmann::json(nullptr));
  const std::string line = nlohmann::json{{"choose", list}}.dump() + "\n";
  for (std::size_t at = 0; at < line.size();) {
    auto wrote = ::write(in_, line.data() + at, line.size() - at);
    if (wrote <= 0) return;
    at += static_cast<std::size_t>(wrote);
  }
}

std::vector<std::string> CommandDriver::others() const {
  std::lock_guard hold(mutex_);
  return others_;
}

bool CommandDriver::wait_for_other(std::string_view text, std::chrono::milliseconds patience) const {
  std::unique_lock hold(mutex_);
  return changed_.wait_for(hold, patience, [&] {
    // Searches from the first line kept, so a line that came before this call counts too.
    for (const auto& line : others_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  });
}

}  // namespace pemrik_desktop::testing
