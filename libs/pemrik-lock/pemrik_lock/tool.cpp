/*
 * Runs a program to its end with all three standard streams replaced. `start` prepares the input,
 * spawns the program, waits, and only then reads the error output; `run` adds the check of the
 * exit status. Failing to start or wait is an Io error, while a program that ran and ended badly
 * is reported in its own words through `failed`.
 */
#include "pemrik_lock/tool.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace pemrik_lock::tool {
namespace {

using pemrik_core::files::Descriptor;

// Ties the spawn actions to a scope, so every early return in `start` destroys them.
class FileActions {
public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
};

std::unexpected<Error> io_failure(int number) { return fail(Error::from_errno(number)); }

// The tool's messages in English whatever the user's language, since some are recognised by
// their words ("Device or resource busy").
std::vector<std::string> tool_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    // Dropping the inherited settings leaves the LC_ALL added below as the only one. LANGUAGE goes
    // too, since gettext can prefer it to LC_ALL when choosing a translation.
    if (text.starts_with("LC_ALL=") || text.starts_with("LC_MESSAGES=") || text.starts_with("LANGUAGE=")) continue;
    out.emplace_back(text);
  }
  out.emplace_back("LC_ALL=C.UTF-8");
  return out;
}

// A pipe whose write end has already taken the passphrase and is closed, so nothing is
// written once the program runs (it can't end early under the writer and stop it with SIGPIPE).
Result<Descriptor> passphrase_input(std::string_view passphrase) {
  // Nobody reads the pipe while it is filled, so the passphrase must fit in the pipe's buffer; a
  // longer one could block the write below forever.
  if (passphrase.size() > kMaxPassphrase) return io_failure(EMSGSIZE);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return io_failure(errno);
  Descriptor read_end(ends[0]);
  Descriptor write_end(ends[1]);
  std::size_t done = 0;
  while (done < passphrase.size()) {
    const ssize_t wrote = ::write(write_end.get(), passphrase.data() + done, passphrase.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return io_failure(wrote < 0 ? errno : EIO);
    done += static_cast<std::size_t>(wrote);
  }
  // Returning closes `write_end`, so the program meets the end of input right after the
  // passphrase.
  return read_end;
}

std::string read_errors(int memfd) {
  std::string out;
  char buffer[8192];
  off_t at = 0;
  // The daemon a mount leaves behind may write on; what the program wrote is what counts.
  constexpr std::size_t kMost = 64 * 1024;
  while (out.size() < kMost) {
    // The program's writes move the file offset it shares with this descriptor, so a plain `read`
    // would begin where they ended. `pread` with its own position starts from the first byte.
    const ssize_t got = ::pread(memfd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  out = pemrik_core::unicode::valid_utf8(out);
  const auto first = out.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" \t\r\n\f\v");
  return out.substr(first, last - first + 1);
}

}  // namespace

Result<Ended> start(const Command& command, std::optional<std::string_view> passphrase) {
  Descriptor input;
  if (passphrase) {
    auto piped = passphrase_input(*passphrase);
    if (!piped) return fail(piped.error());
    input = Descriptor(piped->release());
  } else {
    input = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  Descriptor output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  Descriptor errors(::memfd_create("pemrik-tool-errors", MFD_CLOEXEC));
  if (input.get() < 0 || output.get() < 0 || errors.get() < 0) return io_failure(errno);

  // The child carries these out in order. `dup2` makes copies at 0, 1 and 2 that survive the exec;
  // closing from 3 up must come last, or the descriptors being copied could already be gone.
  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), input.get(), 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), output.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), errors.get(), 2);
  // Nothing else of this process reaches the program, nor the daemon a mount leaves.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  std::vector<std::string> words{command.program};
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  // `argv` points into the strings of `words`, as `envp` does into `environment`, so neither
  // vector may change or go away before the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  auto environment = tool_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // `posix_spawnp` returns the error number itself; `errno` isn't what to read here.
  if (const int started = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
      started != 0)
    return io_failure(started);
  (void)input.close();
  (void)output.close();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return io_failure(errno);
  }
  Ended ended;
  // Exit status 3 gives 3; death by a signal gives -1, which `run` treats as a failure like any
  // other non-zero status.
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.errors = read_errors(errors.get());
  return ended;
}

Error failed(const Command& command, const Ended& ended) {
  return error::Failed{command.program + ": " + ended.errors};
}

Status run(const Command& command, std::optional<std::string_view> passphrase) {
  auto ended = start(command, passphrase);
  if (!ended) return fail(ended.error());
  if (ended->status != 0) return fail(failed(command, *ended));
  return {};
}

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty entry in PATH means the current folder: "/usr/bin::/bin" is tried as /usr/bin, then
    // ".", then /bin.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    struct stat info {};
    // The regular file check matters because a folder with search permission also passes X_OK.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace pemrik_lock::tool
