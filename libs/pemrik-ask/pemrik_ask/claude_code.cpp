/*
 * Runs the installed `claude` program as a child process to answer one conversation, and reads the
 * lines it streams back. `reply` turns the history into a prompt text, `answer` starts the tool
 * and serves its three pipes from the calling thread and three helper threads, and the `Reading`
 * filled on the way becomes a finished, stopped or failed reply. The threads share a locked
 * `Child` and a few atomic flags, so the order of closing pipes, joining threads and reaping the
 * child matters. The settings side stands apart: `find` locates the program, and `status_of`
 * learns its version and sign-in from short runs with a time limit.
 */
#include "pemrik_ask/claude_code.hpp"

#include "pemrik_ask/anthropic.hpp"
#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/catalog.hpp"
#include "pemrik_ask/claude_code_stream.hpp"
#include "pemrik_ask/service_json.hpp"
#include "pemrik_ask/system_text.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/user_folders.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace pemrik_ask::claude_code {

namespace {

using json = nlohmann::json;
namespace text = pemrik_core::unicode;
using conversation::AssistantTurn;
using conversation::UserTurn;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;

constexpr std::size_t kReadBuffer = 8192;
// In code points, for one tool's output repeated in the prompt; a longer output ends with a […]
// line.
constexpr std::size_t kToolOutputShown = 6000;
constexpr std::size_t kErrorShown = 600;
// Standard error is drained whole but kept only up to this much: its text is cut to 600
// characters anyway.
constexpr std::size_t kErrorKept = 1 << 20;

// Compared with the whole name up to the `=`, so a variable that merely begins with one of these
// names is passed on.
constexpr const char* kDroppedVariables[] = {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SSE_PORT"};

// The first `count` code points of valid UTF-8, and whether anything was cut.
std::pair<std::string_view, bool> first_chars(std::string_view s, std::size_t count) {
  // `at` stays on the start of a code point: each round steps over a lead byte, then over its
  // 10xxxxxx continuation bytes. For "aéb" and a count of 2 it goes 0, 1, 3, which gives "aé" and
  // true.
  std::size_t at = 0;
  for (std::size_t n = 0; n < count; ++n) {
    if (at >= s.size()) return {s, false};
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  }
  return {s.substr(0, at), at < s.size()};
}

// Joins the full MCP names with commas and no spaces, because the whole list travels as one
// argument.
std::string tool_list(std::initializer_list<std::string_view> tools) {
  std::string out;
  for (const auto tool : tools) {
    if (!out.empty()) out += ',';
    out += fmt::format("mcp__{}__{}", kServer, tool);
  }
  return out;
}

std::string sys_error(int code) { return std::strerror(code); }

using pemrik_core::files::Descriptor;

// Both ends are close-on-exec, so a child gets just the copies that `spawn` makes with dup2, which
// clears the flag on them. A child that inherited the write end of its own input would never see
// that input end.
bool make_pipe(Descriptor& read_end, Descriptor& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Descriptor(fds[0]);
  write_end = Descriptor(fds[1]);
  return true;
}

// This process's environment without the variables that tell the tool it runs inside itself.
std::vector<char*> child_environment() {
  // Holds pointers into the live environment, not copies, so the result is meant for immediate
  // use.
  std::vector<char*> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view item(*entry);
    bool dropped = false;
    for (const char* name : kDroppedVariables)
      if (item.starts_with(name) && item.size() > std::strlen(name) && item[std::strlen(name)] == '=') dropped = true;
    if (!dropped) env.push_back(*entry);
  }
  // posix_spawn finds the end of the list by this null pointer.
  env.push_back(nullptr);
  return env;
}

// The tool started in a process group of its own. `in`, `out`, `err` are the child's ends
// (-1: /dev/null). Returns the process id or the errno of the failed start.
std::expected<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args, int in, int out,
                                int err, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Group 0 makes the child the leader of a new group whose id is its own pid. That is why killpg
  // can later be called with the pid.
  posix_spawnattr_setpgroup(&attr, 0);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // tool whatever this process does with it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The signal mask is inherited too; the tool starts with nothing blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0)
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // An empty folder leaves the child in this process's current folder, as in the short runs of
  // `run_captured`.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  // By convention the first argument is the program itself. The casts are there because
  // posix_spawn takes non-const pointers, though it doesn't change the strings.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  auto env = child_environment();
  pid_t pid = -1;
  // posix_spawn returns the error number itself and needn't set errno, so the result is what gets
  // handed on.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) return std::unexpected(failed);
  return pid;
}

// Reaps the child so that it doesn't stay a zombie. An interrupted wait is repeated; another
// error, such as no such child, ends the loop.
void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Reads the descriptor to its end; keeps at most `keep` bytes.
std::string read_all(int fd, std::size_t keep) {
  std::string out;
  char buffer[kReadBuffer];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past `keep` the bytes are still read and dropped: if reading stopped, the pipe would fill
    // and the writing child would block.
    if (out.size() < keep) out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), keep - out.size()));
  }
  return out;
}

// One short run of the tool for the settings screen: its standard output, decoded and trimmed.
// A run that takes longer than `limit` loses its whole process group and gives nothing, so a
// hung tool can't hold up the settings screen or the AI status.
std::optional<std::string> run_captured(const std::string& path, const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit) {
  Descriptor read_end, write_end;
  if (!make_pipe(read_end, write_end)) return std::nullopt;
  auto pid = spawn(path, args, -1, write_end.get(), -1, "");
  (void)write_end.close();
  if (!pid) return std::nullopt;
  // A fixed point in time rather than a wait per read, so a tool that trickles output can't
  // stretch its run.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  bool timed_out = false;
  char buffer[kReadBuffer];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{read_end.get(), POLLIN, 0};
    // The cap keeps the cast to int in range; with a longer limit poll merely wakes early and the
    // loop goes round again.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) break;
    // Nothing came in time: the top of the loop decides whether the deadline has passed.
    if (polled == 0) continue;
    const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (out.size() < kErrorKept)
      out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), kErrorKept - out.size()));
  }
  if (timed_out) {
    ::killpg(*pid, SIGKILL);
    ::kill(*pid, SIGKILL);
  }
  // Reaped after a timeout as well, before the empty result is returned.
  wait_for(*pid);
  if (timed_out) return std::nullopt;
  // The exit status isn't looked at, so what a run printed counts even if it ended with an error
  // code.
  return std::string(text::trim(text::valid_utf8(out)));
}

// The child of one run, shared by the output reader and the watcher.
struct Child {
  std::mutex lock;
  // Set before the helper threads start and not changed afterwards.
  pid_t pid = -1;
  // True once the child is reaped. Its pid may then go to a new process, so `end` no longer
  // signals that pid singly.
  bool waited = false;
};

// Kills the tool's whole process group, so the MCP server it started dies with it.
void end(Child& child) {
  std::lock_guard hold(child.lock);
  // The special values must not reach the calls below: kill with -1 signals every process this
  // user may signal, and killpg with 0 hits the caller's own group.
  if (child.pid <= 0) return;
  ::killpg(child.pid, SIGKILL);
  if (!child.waited) ::kill(child.pid, SIGKILL);
}

// Writes the prompt without blocking for ever: it gives up once `abandon` is set.
void write_prompt(Descriptor input, std::string_view prompt, const std::atomic<bool>& abandon) {
  ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK);
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // A reader gone away gives EPIPE here instead of ending this process; a SIGPIPE left
  // pending for this thread is dropped when it ends.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  // A write may take just part of the prompt, so the written bytes are cut off the front and the
  // rest is tried again. Closing the pipe after the loop is what tells the tool that its input is
  // complete.
  while (!prompt.empty() && !abandon.load()) {
    const ssize_t wrote = ::write(input.get(), prompt.data(), prompt.size());
    if (wrote > 0) {
      prompt.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    // The pipe is full. The wait is bounded by kWatchPeriod so that `abandon` is looked at again
    // even if the tool never reads on.
    if (wrote < 0 && errno == EAGAIN) {
      pollfd ready{input.get(), POLLOUT, 0};
      ::poll(&ready, 1, static_cast<int>(kWatchPeriod.count()));
      continue;
    }
    // Other errors, EPIPE among them, end the writing quietly; what became of the run is judged
    // from its output.
    break;
  }
  (void)input.close();
  // With a zero timeout sigtimedwait only collects what is already pending. A SIGPIPE left over
  // from a failed write would otherwise be delivered as soon as the old mask is back.
  struct timespec zero {};
  siginfo_t info;
  while (sigtimedwait(&pipe_signal, &info, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// What `answer` hands to `reply`. The calling thread fills `reading`, the watcher `ended` and the
// error thread `errors`; the struct is returned after those threads are joined.
struct Run {
  Reading reading;
  // Stays Finished unless the watcher ended the run, so a tool that crashed counts as finished too
  // and `reply` judges it by its missing result.
  Ended ended = Ended::Finished;
  std::string errors;
};

// Empty and "default" are accepted because `arguments` then passes no model. A leading dash is
// refused, since the tool could read such an id as an option.
bool usable_model(std::string_view model) {
  return model.empty() || model == "default" || (catalog::valid_model_id(model) && !model.starts_with('-'));
}

Result<Run> answer(const Setup& setup, const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                   std::string_view model, std::string_view prompt_text, const conversation::EventSink& on_event,
                   const std::atomic<bool>& stop, std::chrono::milliseconds limit) {
  if (!usable_model(model)) return std::unexpected(Error(error::ClaudeCode{"couldn't start it: the model id isn't valid"}));
  if (!text::is_valid_utf8(setup.tools.command))
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: the drive's program path isn't valid UTF-8"}));
  // A tool that is gone needs no folder made for it.
  if (struct stat info {}; ::stat(setup.path.c_str(), &info) != 0 && errno == ENOENT)
    return std::unexpected(Error(error::NoClaudeCode{}));
  auto folder = working_folder();
  if (!folder) return std::unexpected(folder.error());

  Descriptor in_read, in_write, out_read, out_write, err_read, err_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
    return std::unexpected(Error(error::ClaudeCode{"couldn't read from it"}));
  // Once the tool is started, this process closes its own copies of the child's ends. If it kept
  // `out_write`, the read loop below would never see the output end.
  auto pid = spawn(setup.path, arguments(setup.tools, model), in_read.get(), out_write.get(), err_write.get(), *folder);
  (void)in_read.close();
  (void)out_write.close();
  (void)err_write.close();
  if (!pid) {
    if (pid.error() == ENOENT) return std::unexpected(Error(error::NoClaudeCode{}));
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: " + sys_error(pid.error())}));
  }
  Child child;
  child.pid = *pid;
  const auto started = std::chrono::steady_clock::now();

  Run run;
  // Two separate flags, because the watcher must leave when the output ends while the writer may
  // go on until the child is reaped.
  std::atomic<bool> output_ended{false};
  std::atomic<bool> abandon{false};
  std::mutex ended_lock;
  // Standard error needs its own reader: a tool blocked on a full error pipe would stop writing
  // the output that the calling thread waits for.
  std::thread errors([&] { run.errors = read_all(err_read.get(), kErrorKept); });
  // Notes the reason and kills the group, but doesn't touch the read loop: that loop stops by
  // itself when the tool's death closes the output pipe.
  std::thread watcher([&] {
    while (!output_ended.load()) {
      if (stop.load()) {
        std::lock_guard hold(ended_lock);
        run.ended = Ended::Stopped;
        end(child);
        return;
      }
      if (std::chrono::steady_clock::now() - started > limit) {
        std::lock_guard hold(ended_lock);
        run.ended = Ended::TimedOut;
        end(child);
        return;
      }
      std::this_thread::sleep_for(kWatchPeriod);
    }
  });
  // The prompt goes in once both outputs are read, so a tool that writes before it reads
  // can't leave both sides waiting.
  std::thread writer(write_prompt, std::move(in_write), prompt_text, std::cref(abandon));

  // Bytes of a line whose newline hasn't come yet; one read can end in the middle of a line, or of
  // a character.
  std::string pending;
  char buffer[kReadBuffer];
  // Handles one line without its newline and returns false only for text that isn't UTF-8.
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::is_valid_utf8(line)) return false;
    run.reading.line(line, drive, access, on_event);
    // Without the drive's tools the run is pointless, so it is killed here. The result is still
    // true: lines already read are taken, and `reply` reports the cause.
    if (run.reading.tools_failed) end(child);
    return true;
  };
  bool good = true;
  while (good) {
    const ssize_t got = ::read(out_read.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t from = 0;
    // With `{"a":1}`, a newline and `{"b"` in `pending`, the newline is found at 7, bytes 0 to 6
    // go to `take`, and `from` becomes 8. The next search finds nothing, and the erase leaves
    // `{"b"` for the next read.
    for (std::size_t cut; good && (cut = pending.find('\n', from)) != std::string::npos; from = cut + 1)
      good = take(std::string_view(pending).substr(from, cut - from));
    pending.erase(0, from);
  }
  // The last line may lack a newline. After a bad line nothing more is taken.
  if (good && !pending.empty()) good = take(pending);
  // Output that isn't UTF-8 can't be read on: the run ends there, and so does the tool, which
  // would otherwise be waited for with nothing left to stop it.
  if (!good) end(child);
  (void)out_read.close();
  // Lets the watcher leave at its next look, at most about one kWatchPeriod later; without it the
  // join below would last until a stop or the time limit.
  output_ended = true;
  errors.join();
  watcher.join();
  wait_for(child.pid);
  {
    std::lock_guard hold(child.lock);
    child.waited = true;
  }
  // Another process may still hold the read end of the prompt pipe, in which case the writer gets
  // no EPIPE. This flag frees it, so the join can't wait for ever.
  abandon = true;
  writer.join();
  // This text can end up in an error message; if it is dropped, `failure` falls back to its
  // general wording.
  if (!text::is_valid_utf8(run.errors)) run.errors.clear();
  return run;
}

// A token count from the usage object; a missing key, a fraction or a negative number counts as 0.
// Unsigned values are read first because those above the signed 64-bit range wouldn't survive the
// signed read.
std::uint64_t count(const json& usage, const char* key) {
  const auto found = usage.find(key);
  if (found == usage.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto value = found->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

std::string to_json_text(const Status& status) {
  // dump adds the quotes and escapes for a string and writes a bare null for a missing one, so the
  // pieces fit the template as they are.
  auto text_or_null = [](const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); };
  // Written key by key: the front end reads them in this order.
  return fmt::format(R"({{"installed":{},"version":{},"signed_in":{},"email":{},"plan":{},"method":{}}})",
                     status.installed, text_or_null(status.version).dump(), status.signed_in,
                     text_or_null(status.email).dump(), text_or_null(status.plan).dump(),
                     text_or_null(status.method).dump());
}

// The first match wins: the folders of `path` in their order, then those under `home`, then the
// two fixed ones.
std::optional<std::string> find(std::optional<std::string_view> path, std::optional<std::string_view> home) {
  std::vector<std::filesystem::path> folders;
  if (path) {
    // "/usr/bin:bin::/opt/x" gives /usr/bin and /opt/x; "bin" and the empty entry are skipped. The
    // last entry has no colon, and substr up to npos takes all that is left.
    std::string_view rest = *path;
    for (;;) {
      const auto colon = rest.find(':');
      const auto entry = rest.substr(0, colon);
      // A relative entry would find whatever lies in the current folder.
      if (entry.starts_with('/')) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (home)
    for (const char* below : {".local/bin", ".claude/local", ".claude/bin", ".npm-global/bin", ".bun/bin", ".volta/bin"})
      folders.push_back(std::filesystem::path(*home) / below);
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/usr/local/bin");
  for (const auto& folder : folders) {
    const auto candidate = folder / "claude";
    struct stat info {};
    // stat follows symbolic links, so a link to the program counts, while a folder of that name
    // doesn't.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return std::nullopt;
}

std::optional<std::string> find() {
  // The views point into the environment itself, which is enough for the call just below.
  auto variable = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
  };
  return find(variable("PATH"), variable("HOME"));
}

// Takes whatever it can learn: a failed step leaves its fields as they were. The limit holds for
// each of the two runs, so a limit of 5 seconds can mean up to 10 in all.
Status status_of(const std::optional<std::string>& path, std::chrono::milliseconds limit) {
  Status status;
  if (!path) return status;
  status.installed = true;
  if (auto version = run_captured(*path, {"--version"}, limit); version && !version->empty()) status.version = *version;
  const auto auth = run_captured(*path, {"auth", "status"}, limit);
  if (!auth) return status;
  // Output that can't be parsed becomes a JSON null, which the object test turns away.
  const json value = service_json::parse(*auth).value_or(json());
  if (!value.is_object()) return status;
  if (const auto in = value.find("loggedIn"); in != value.end() && in->is_boolean()) status.signed_in = in->get<bool>();
  // An empty string is treated like a missing key, so the caller sees one form of "unknown".
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
    return found->get<std::string>();
  };
  status.email = text_of("email");
  status.plan = text_of("subscriptionType");
  status.method = text_of("authMethod");
  return status;
}

Status status() { return status_of(find()); }

std::vector<std::string> arguments(const DriveTools& tools, std::string_view model) {
  json server = {{"args", tools.args}, {"command", tools.command}};
  json config = {{"mcpServers", {{std::string(kServer), server}}}};
  // The run is cut off from the user's own setup: no built-in tools, no setting sources, and no
  // MCP server but the one given here. No session is kept either, which is why `prompt` repeats
  // the conversation. `--verbose` is there because the tool asks for it when it streams JSON in
  // print mode. The `replace` handler matters for `tools.args`, whose UTF-8 `answer` doesn't
  // check: bad bytes become replacement characters instead of an exception.
  std::vector<std::string> args = {
      "-p",
      "--output-format", "stream-json",
      "--verbose",
      "--include-partial-messages",
      "--tools", "",
      "--strict-mcp-config",
      "--mcp-config", config.dump(-1, ' ', false, json::error_handler_t::replace),
      "--allowedTools", tool_list({"find_person", "recall", "grep", "tally", "find", "cat", "ls", "stat"}),
      "--disallowedTools", tool_list({"add_note", "add_file", "get_original", "get_permissions"}),
      "--permission-prompts", "none",
      "--setting-sources", "",
      "--disable-slash-commands",
      "--no-session-persistence",
      "--effort", "medium",
      "--system-prompt",
      fmt::format("{}\n\nHere the drive's tools are named mcp__{}__<tool> (mcp__{}__recall, mcp__{}__grep…). They are "
                  "the only tools you have.",
                  kSystemText, kServer, kServer, kServer)};
  // Otherwise the tool picks its own model, and `reply` takes the name from what the stream
  // reported.
  if (!model.empty() && model != "default") {
    args.emplace_back("--model");
    args.emplace_back(model);
  }
  return args;
}

std::string prompt(const std::vector<conversation::Turn>& turns) {
  // Without a user turn at the end there is nothing to answer, and the prompt is empty.
  if (turns.empty() || !std::holds_alternative<UserTurn>(turns.back())) return {};
  const auto& last = std::get<UserTurn>(turns.back()).text;
  // A first message goes in as it is, without the conversation frame.
  if (turns.size() == 1) return last;
  std::string out = "The conversation so far, oldest first:\n\n<conversation>\n";
  // Stops before the last turn, which is added after the frame as the new message. Written as `i +
  // 1` so that the unsigned size is never subtracted from.
  for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
    if (const auto* user = std::get_if<UserTurn>(&turns[i])) {
      out += "<user>\n" + user->text + "\n</user>\n";
      continue;
    }
    out += "<assistant>\n";
    for (const auto& part : std::get<AssistantTurn>(turns[i]).parts) {
      if (const auto* piece = std::get_if<TextPart>(&part)) {
        out += piece->text;
        continue;
      }
      const auto& tool = std::get<ToolPart>(part);
      const auto [shown, cut] = first_chars(tool.output, kToolOutputShown);
      out += fmt::format("\n<tool name=\"{}\" input='{}'>\n{}{}\n</tool>\n", tool.name, tool.args, shown,
                         cut ? "\n[…]" : "");
    }
    out += "\n</assistant>\n";
  }
  out += "</conversation>\n\nThe user's new message, which you answer now:\n\n";
  out += last;
  return out;
}

Error failure(std::string_view said) {
  // The signs below are lower case, so "Please run /LOGIN" matches as well. The search covers the
  // whole text, before it is cut for display.
  const std::string lowered = text::lower(said);
  for (const char* sign : {"/login", "not logged in", "invalid api key", "oauth token", "authentication_error",
                           "unauthorized"})
    if (lowered.find(sign) != std::string::npos) return error::ClaudeCodeSignIn{};
  const auto [shown, cut] = first_chars(text::trim(said), kErrorShown);
  // Empty or blank text says nothing to the user, so a general message stands in for it.
  if (shown.empty()) return error::ClaudeCode{"it stopped without an answer"};
  return error::ClaudeCode{std::string(shown)};
}

Result<std::string> working_folder() {
  namespace fs = std::filesystem;
  fs::path base;
  // A relative value is passed over, since it would depend on the current folder; the user's cache
  // folder is tried next.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    base = runtime;
  } else if (const auto cache = pemrik_core::user_folders::cache(); cache && cache->is_absolute()) {
    base = *cache;
  } else {
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: there is no private folder to run it in"}));
  }
  const fs::path folder = base / "pemrik-claude-code";
  std::error_code failed;
  // Makes the parents only. The last level is left to mkdir, which gives it mode 0700 from the
  // start.
  fs::create_directories(base, failed);
  if (failed) return std::unexpected(Error(error::ClaudeCode{"couldn't start it: " + failed.message()}));
  // A folder left by an earlier run is reused; the checks below apply to it just as to a new one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: " + sys_error(errno)}));
  // Opened without following a link, then checked and narrowed through the descriptor.
  Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // ELOOP means that a symbolic link stands in the folder's place; it is reported as "not a
  // directory", which says more to a user than a link loop.
  if (opened.get() < 0)
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: " + sys_error(errno == ELOOP ? ENOTDIR : errno)}));
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || info.st_uid != ::geteuid())
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: its folder belongs to another user"}));
  // Mode 0755 has 0055 in common with 0077 and is narrowed to 0700; a folder already at 0700 is
  // left alone.
  if ((info.st_mode & 0077) != 0 && ::fchmod(opened.get(), 0700) != 0)
    return std::unexpected(Error(error::ClaudeCode{"couldn't start it: " + sys_error(errno)}));
  return folder.string();
}

Result<conversation::Reply> reply(const std::optional<Setup>& setup, const pemrik_core::Drive& drive,
                                  const AskOptions& options, const std::vector<conversation::Turn>& turns,
                                  const conversation::EventSink& on_event, const std::atomic<bool>& stop,
                                  std::chrono::milliseconds limit) {
  if (!setup) return std::unexpected(Error(error::NoClaudeCode{}));
  // Worked out before the tool starts, so a refused choice of vaults costs no run. The same access
  // then serves the streamed lines and the finished answer.
  auto access = scoped_access(drive, options.vaults);
  if (!access) return std::unexpected(access.error());
  // The prompt is a temporary that the writer thread sees through a view. This holds because
  // `answer` joins that thread before it returns.
  auto ran = answer(*setup, drive, *access, options.model, prompt(turns), on_event, stop, limit);
  if (!ran) return std::unexpected(ran.error());
  auto& [reading, ended, errors] = *ran;
  // The model the stream named goes before the one asked for, which may be empty or "default".
  const std::string model = reading.model.value_or(options.model);
  const std::string name = anthropic::model_name(model);
  // Counted before the outcome is looked at, so a stopped or failed run that still delivered its
  // result adds its tokens. Cached input counts as input: 10 plain, 200 written to the cache and
  // 3000 read from it add 3210.
  if (reading.result)
    if (const auto usage = reading.result->find("usage"); usage != reading.result->end() && usage->is_object())
      add_usage(count(*usage, "input_tokens") + count(*usage, "cache_creation_input_tokens") +
                    count(*usage, "cache_read_input_tokens"),
                count(*usage, "output_tokens"));
  switch (ended) {
    case Ended::TimedOut: return std::unexpected(Error(error::ClaudeCode{"it took too long to answer"}));
    case Ended::Stopped:
      // Text not yet moved into the parts is added as the last one, so the user keeps what was
      // already streamed.
      if (!reading.text.empty()) reading.parts.emplace_back(TextPart{std::move(reading.text)});
      return stopped_reply(std::move(reading.parts), model, name, "claudecode");
    case Ended::Finished: break;
  }
  const json* result = reading.result ? &*reading.result : nullptr;
  // Gives a pointer into the result object, or null if the result or the key is missing, so the
  // checks below need no separate test for a result.
  auto field = [&](const char* key) -> const json* {
    if (!result) return nullptr;
    const auto found = result->find(key);
    return found == result->end() ? nullptr : &*found;
  };
  // The tool can end in good order and still report an error. Its own message is preferred, and
  // standard error is used if there is none.
  if (const json* is_error = field("is_error"); is_error && is_error->is_boolean() && is_error->get<bool>()) {
    const json* said = field("result");
    return std::unexpected(failure(said && said->is_string() ? said->get_ref<const std::string&>() : errors));
  }
  // Must come before the test for a missing result: a run killed for this reason may have none,
  // and the user would get a general message instead of the cause.
  if (reading.tools_failed)
    return std::unexpected(Error(error::ClaudeCode{"Pemrik's drive tools didn't start in it — please try again"}));
  // The output ended without a final result, so standard error is the best explanation left.
  if (!result) return std::unexpected(failure(errors));
  std::string answer_text = reading.text;
  // If nothing but blanks is left in the streamed text, the answer is taken from the result
  // object.
  if (text::trim(answer_text).empty()) {
    const json* said = field("result");
    answer_text = said && said->is_string() ? said->get<std::string>() : std::string();
  }
  // A result that isn't marked as an error but has a subtype other than "success" is still
  // delivered as an answer, with this note beside it.
  std::optional<std::string> note;
  if (const json* subtype = field("subtype"); subtype && subtype->is_string() && *subtype != "success")
    note = "Claude stopped searching before finishing.";
  return finish(drive, *access, std::move(reading.parts), answer_text, {}, name, model, "claudecode", std::move(note));
}

}  // namespace pemrik_ask::claude_code
