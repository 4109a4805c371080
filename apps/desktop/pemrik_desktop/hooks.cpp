#include "pemrik_desktop/hooks.hpp"

#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/commands/ai/speech.hpp"
#include "pemrik_desktop/commands/files/cloud_copy.hpp"
#include "pemrik_desktop/commands/files/reading.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"
#include "pemrik_desktop/sync_outcome.hpp"
#include "pemrik_desktop/linkedin/sync.hpp"
#include "pemrik_desktop/web.hpp"

#include "pemrik_core/ingest/whatsapp_mac.hpp"

#include "pemrik_sync/syncer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace pemrik_desktop {
namespace {

// Runs the program with the arguments, the text on its standard input, and waits for it. Its
// output goes nowhere: xclip stays behind to serve the clipboard and xdg-open may leave a
// browser running, and neither may hold this program's standard error open.
std::expected<void, std::string> run(std::vector<std::string> argv, std::string_view input) {
  // The pointers refer to the strings of argv, a parameter held by value, so they are writable and
  // stay valid through the spawn. The null pointer ends the list.
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int pipe_ends[2];
  // Close-on-exec leaves the child only the copy made on its standard input. If it also inherited
  // the write end, it would hold its own pipe open and never see the end of the input.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // The name is looked up on PATH. The spawn call returns its error number, so the failure text
  // comes from that value and not from errno.
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[0]);
  if (spawned != 0) {
    ::close(pipe_ends[1]);
    return std::unexpected(std::string(std::strerror(spawned)));
  }
  // One write may take only part of the text: if 65,536 of 100,000 bytes go through, the next
  // round offers the remaining 34,464. A failed write only ends the loop; the exit status below
  // decides the result. Empty input skips the loop.
  for (std::size_t at = 0; at < input.size();) {
    auto wrote = ::write(pipe_ends[1], input.data() + at, input.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
  }
  ::close(pipe_ends[1]);
  // The write end is closed before the wait because a program that reads to the end of its input
  // would otherwise never exit, and the wait would never return.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Being ended by a signal counts as a failure just like a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(argv[0] + " didn't finish");
  return {};
}

std::expected<void, std::string> open_in_browser(std::string_view address) {
  if (auto opened = run({"xdg-open", std::string(address)}, {}); !opened)
    return std::unexpected("Couldn't open " + std::string(address) + ": " + opened.error());
  return {};
}

// The first executable file of that name in the absolute folders of PATH.
std::optional<std::filesystem::path> on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view folders(path);
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const auto folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // Empty and relative entries are skipped, so the working directory can't decide which program
    // is found: "/usr/bin::bin:/bin" tries only /usr/bin and /bin.
    if (!folder.starts_with('/')) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / program;
    std::error_code failed;
    // Folders can carry the execute bit too, hence the regular-file test. With the error code, an
    // entry that can't be examined counts as no match instead of throwing.
    if (std::filesystem::is_regular_file(candidate, failed) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Starts the program in a session of its own with no standard streams of this program's, and
// reaps it on a thread of its own when it ends: a terminal stays open for as long as the
// user keeps it.
std::expected<void, std::string> start_detached(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // No PATH search here: args[0] has to be a path already, as the lookup above provides.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::unexpected(std::string(std::strerror(spawned)));
  // Without this wait the ended child would stay a zombie. The pid is captured by copy because the
  // function returns long before the thread does.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// Success means only that the terminal was started; how the script ends is not reported.
std::expected<void, std::string> open_in_terminal(const std::filesystem::path& script) {
  auto terminal = on_path("x-terminal-emulator");
  if (!terminal)
    return std::unexpected("Couldn't open " + script.string() + ": this computer has no terminal (x-terminal-emulator).");
  if (auto started = start_detached({terminal->string(), "-e", script.string()}); !started)
    return std::unexpected("Couldn't open " + script.string() + ": " + started.error());
  return {};
}

std::expected<void, std::string> copy_to_clipboard(std::string_view text) {
  // wl-copy is tried only when a Wayland display is named; if it can't be started or fails, xclip
  // gets the same text.
  if (std::getenv("WAYLAND_DISPLAY") && run({"wl-copy"}, text)) return {};
  if (run({"xclip", "-selection", "clipboard"}, text)) return {};
  return std::unexpected(std::string("Couldn't copy: this computer has no clipboard tool (wl-copy or xclip)."));
}

// A pause flag is the account's own state file: reading it needs no secret.
class NoSecrets final : public pemrik_secrets::SecretStore {
public:
  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view) const override { return std::nullopt; }
  pemrik_secrets::Status set(std::string_view, std::string_view) const override { return {}; }
  pemrik_secrets::Status remove(std::string_view) const override { return {}; }
};

std::expected<bool, std::string> account_paused(const pemrik_core::Drive& drive, std::string_view account) {
  // The store holds no state, so one instance serves every call and outlives each Syncer that is
  // given it.
  static const NoSecrets none;
  auto paused = pemrik_sync::Syncer::with_endpoints(drive, none, pemrik_sync::Endpoints{}).is_paused(account);
  if (!paused) return std::unexpected(err(paused.error()));
  return *paused;
}

// Every run of the sync engine gets the same limits: Drive files up to 200,000,000 bytes, six
// Gmail fetches at once.
pemrik_sync::SyncOptions run_options() {
  pemrik_sync::SyncOptions options;
  options.max_file_bytes = 200'000'000;
  options.fetches = 6;
  return options;
}

// The connection decides the route, not the account text. LinkedIn goes through the hook rather
// than straight to its function, so a replaced hook is used here too.
AccountOutcome sync_with_engine(Desktop& desktop, const pemrik_core::Drive& drive, std::string_view account,
                                const std::optional<pemrik_core::config::Connection>& linkedin, std::stop_token stop) {
  // LinkedIn syncs through its own window.
  if (linkedin) return desktop.hooks().linkedin_sync(desktop, drive, *linkedin);
  const auto syncer = pemrik_sync::Syncer::with_endpoints(drive, *desktop.state().secrets, desktop.hooks().endpoints);
  // The result of the emit is dropped on purpose: progress that can't be shown doesn't fail the
  // sync.
  const pemrik_sync::ProgressSink progress = [&desktop](const pemrik_sync::Progress& step) {
    (void)desktop.app().emit("sync-progress", step.json());
  };
  auto report = syncer.sync_account_with(account, run_options(), progress, std::move(stop));
  // Both outcomes leave `remember` at its default of true. A run that did return a report can
  // still be not ok, when the report isn't clean; its line is then the summary.
  if (!report) return {false, std::string(account) + " — " + err(report.error())};
  return {report->clean(), report->summary()};
}

}  // namespace

Hooks::Hooks()
    : start_folder_scan(pemrik_desktop::start_folder_scan),
      sync_cloud(pemrik_desktop::sync_cloud),
      is_paused(account_paused),
      sync_account(sync_with_engine),
      remember(SyncOutcome::remember),
      // No app is started in the background on this system.
      start_whatsapp_hidden([] { return false; }),
      whatsapp_stamp(pemrik_core::ingest::whatsapp_mac::stamp),
      open_web(pemrik_desktop::open_web),
      speech_status(speech_status_here),
      executable([]() -> std::expected<std::filesystem::path, std::string> {
        // The kernel keeps this link pointing at the running program, so the result doesn't depend
        // on the working directory or on how the program was called.
        std::error_code failed;
        auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
        if (failed) return std::unexpected(err(failed));
        return path;
      }),
      open_link(open_in_browser),
      copy_text(copy_to_clipboard),
      ask_for_speech(ask_for_speech_when_needed),
      open_terminal(open_in_terminal),
      linkedin_sync(linkedin::sync),
      linkedin_sign_out(linkedin::sign_out) {}

void use_endpoints_from_environment(Hooks& hooks) {
  auto endpoints = pemrik_sync::endpoints_from_environment();
  if (!endpoints) {
    std::fprintf(stderr, "pemrik: %s\n", err(endpoints.error()).c_str());
    return;
  }
  // Reached only after a successful read, and it replaces the whole record, so the addresses are
  // never a mix of old and half-read ones.
  hooks.endpoints = std::move(*endpoints);
}

}  // namespace pemrik_desktop
