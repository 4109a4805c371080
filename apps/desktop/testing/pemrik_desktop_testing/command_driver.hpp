// Runs pemrik-cmd over a drive folder for the end-to-end command tests: `call` sends one
// command and gives its reply line without the id ({"ok":…} or {"error":"…"}), exactly as
// printed, so tests compare sentences and key order; the other lines (events, opened
// addresses) are kept in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pemrik_desktop::testing {

class CommandDriver {
public:
  // `env` holds "NAME=value" entries put over this process's environment ("NAME=" alone
  // removes the variable); `args` go after "--drive D --memory-secrets" (after "--drive D"
  // alone when `memory_secrets` is false: the secrets then go to the Secret Service).
  CommandDriver(const std::filesystem::path& drive, std::vector<std::string> env = {}, std::vector<std::string> args = {},
                bool memory_secrets = true);
  // Closes the input and waits for the driver to end.
  ~CommandDriver();
  CommandDriver(const CommandDriver&) = delete;
  CommandDriver& operator=(const CommandDriver&) = delete;

  std::string call(std::string_view cmd, std::string_view args_json = "{}",
                   std::chrono::milliseconds patience = std::chrono::seconds(30));
  // The answers of the next file and folder dialogs, in order; none is a cancel.
  void choose(const std::vector<std::optional<std::string>>& answers);
  // The lines that were no reply, so far.
  std::vector<std::string> others() const;
  // Waits until some other line contains the text.
  bool wait_for_other(std::string_view text, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
  int pid() const { return pid_; }

private:
  void read_lines();

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int next_id_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::string> replies_;
  std::vector<std::string> others_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace pemrik_desktop::testing
