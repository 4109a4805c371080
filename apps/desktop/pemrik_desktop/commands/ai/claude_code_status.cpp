/*
 * Reports whether the Claude Code tool is installed and signed in, and starts the tool's own
 * sign-in. The last status is shared by the process under `last_lock`, which is held just to copy
 * it in or out and not while the tool is being asked. The sign-in finds the tool, writes a small
 * script into its working folder and has a terminal open it. It leaves the kept status as it was,
 * so a fresh read is needed to see the result.
 */
#include "pemrik_desktop/commands/ai/claude_code_status.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"

#include "pemrik_core/unicode.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pemrik_desktop {
namespace {

namespace claude = pemrik_ask::claude_code;
using Steady = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the computer's time neither stretches nor cuts it.
constexpr auto kReused = std::chrono::seconds(30);

// The last status read and when: shared by every command of the process.
std::mutex last_lock;
std::optional<std::pair<Steady::time_point, claude::Status>> last;

// Call it directly after the failed system call, before another one can change `errno`.
std::error_code last_error() { return {errno, std::system_category()}; }

// Writes the script under a name of its own in the folder, then moves it over the previous
// one, so a link planted at either name is never followed and no half-written script runs.
std::expected<std::filesystem::path, std::string> write_script(const std::filesystem::path& folder,
                                                               std::string_view text) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path part;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // Process id, counter and clock keep the names of different processes and threads apart.
    part = folder / (".sign-in-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                     std::to_string(Steady::now().time_since_epoch().count()));
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    // A name already in use gets another try with a new name; a different error would come back
    // each time, so it ends the loop.
    if (fd < 0 && errno != EEXIST) return std::unexpected(err(last_error()));
  }
  if (fd < 0) return std::unexpected(err(last_error()));
  // The process's umask can take permissions away from the mode given to `open`; this sets them
  // again, so the owner can run the script.
  bool written = ::fchmod(fd, 0700) == 0;
  for (std::size_t at = 0; written && at < text.size();) {
    // One call may take less than it was given: if 4 of 10 bytes are written, `at` moves on by 4
    // and the next round sends the other 6. An interrupted call is repeated, and a result of 0
    // counts as failure so that the loop ends.
    const auto wrote = ::write(fd, text.data() + at, text.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) written = false;
    else at += static_cast<std::size_t>(wrote);
  }
  // Saved before `close`, which may overwrite `errno`.
  const auto failure = last_error();
  ::close(fd);
  const auto script = folder / std::string(kSignInScript);
  if (!written || ::rename(part.c_str(), script.c_str()) != 0) {
    // A write failure counts before the rename, which wasn't tried then. The rename's error is
    // read before `unlink` can replace it.
    const auto error = written ? last_error() : failure;
    ::unlink(part.c_str());
    return std::unexpected(err(error));
  }
  return script;
}

Answer sign_in(Desktop& desktop) {
  const auto tool = claude::find();
  if (!tool) {
    if (auto opened = desktop.hooks().open_link(kClaudeCodePage); !opened) return Answer::error(opened.error());
    return Answer::null();
  }
  auto folder = claude::working_folder();
  if (!folder) return Answer::error(folder.error().message());
  auto script = write_script(*folder, sign_in_script(pemrik_core::unicode::valid_utf8(*tool)));
  if (!script) return Answer::error(script.error());
  if (auto opened = desktop.hooks().open_terminal(*script); !opened) return Answer::error(opened.error());
  return Answer::null();
}

}  // namespace

claude::Status claude_code(bool fresh) {
  std::optional<std::pair<Steady::time_point, claude::Status>> seen;
  {
    std::lock_guard hold(last_lock);
    seen = last;
  }
  const auto now = Steady::now();
  // Callers that find the status too old at the same moment each ask the tool; the last to finish
  // sets what is kept.
  if (seen && !fresh && now - seen->first < kReused) return seen->second;
  claude::Status status;
  {
    Waiting long_work;
    status = claude::status();
  }
  std::lock_guard hold(last_lock);
  // Stamped after the read, so a slow read doesn't use up part of the 30 seconds.
  last = std::pair(Steady::now(), status);
  return status;
}

pemrik_ask::catalog::ClaudeCodeState claude_code_state(const claude::Status& status) {
  using State = pemrik_ask::catalog::ClaudeCodeState;
  if (!status.installed) return State::NotInstalled;
  return status.signed_in ? State::SignedIn : State::SignedOut;
}

std::string sign_in_script(std::string_view tool) {
  std::string quoted;
  // A quote in the path closes the quoted text, adds an escaped quote and opens it again:
  // `/a/it's` becomes `'/a/it'\''s'`, which the shell reads as one word.
  for (char c : tool) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "#!/bin/sh\nclear\n'" + quoted + "' auth login\n";
}

void add_claude_code_commands(Bodies& bodies) {
  bodies.add("claude_code_status", {[](Desktop&, const Arguments&) {
               return Answer::value(claude::to_json_text(claude_code(true)));
             }});
  bodies.add("claude_code_sign_in", {[](Desktop& desktop, const Arguments&) { return sign_in(desktop); }});
}

}  // namespace pemrik_desktop
