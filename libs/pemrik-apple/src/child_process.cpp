/*
 * Runs a copy of the current executable and follows it through a process id and the read end of a
 * pipe. Child::start writes the whole input to a memory file before spawning, so the parent
 * needn't feed the child while draining its answer. The caller then takes the answer with
 * read_exact and asks finish for the exit status. Both fields hold -1 when nothing is owned, and
 * the destructor kills and closes whatever is left.
 */
#include "pemrik_apple/child_process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pemrik_apple::child_process {

namespace {

std::string system_error(int number) { return std::strerror(number); }

// The input as a sealed, unnamed memory file positioned at its start.
int memory_file(std::span<const std::uint8_t> input, std::string& error) {
  int fd = memfd_create("pemrik-input", MFD_CLOEXEC);
  if (fd < 0) {
    error = system_error(errno);
    return -1;
  }
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = system_error(errno);
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // The child shares this file offset, so without the rewind it would start at the end of the
  // input and read nothing.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = system_error(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Rounds down and clamps to what poll takes as an int: 0.4 ms left gives 0, and so does a past
// deadline, because poll would treat a negative timeout as waiting forever.
int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left.count());
}

}  // namespace

std::optional<Child> Child::start(const std::vector<std::string>& args,
                                  std::span<const std::uint8_t> input, std::string& error) {
  int in = memory_file(input, error);
  if (in < 0) return std::nullopt;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = system_error(errno);
    ::close(in);
    return std::nullopt;
  }

  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.emplace_back("/proc/self/exe");
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers go into the strings of owned, so they are taken once it is complete, and it
  // must outlive the spawn call.
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Comes after both dup2 actions, since in and out[1] must still be open when they are copied to
  // 0 and 1.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with default signal handling whatever the caller installed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int status = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in);
  ::close(out[1]);
  if (status != 0) {
    error = system_error(status);
    ::close(out[0]);
    return std::nullopt;
  }
  return Child(pid, out[0]);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), output_(other.output_) {
  other.pid_ = -1;
  other.output_ = -1;
}

Child::~Child() {
  kill();
  if (output_ >= 0) ::close(output_);
}

Read Child::read_exact(void* into, std::size_t size, Clock::time_point deadline) {
  auto* at = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    if (output_ < 0) return Read::Ended;
    pollfd wanted{output_, POLLIN, 0};
    int ready = ::poll(&wanted, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Read::Ended;
    if (ready == 0) return Read::TimedOut;
    ssize_t n = ::read(output_, at, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means that no write end is open any more; it can be seen because start closed the
    // parent's own copy.
    if (n <= 0) return Read::Ended;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return Read::Done;
}

bool Child::finish(Clock::time_point deadline) {
  if (pid_ < 0) return false;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return false;
    }
    // The clock is checked after waitpid, so a child that has already ended gives its real result
    // even when the deadline has passed.
    if (Clock::now() >= deadline) {
      kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Child::kill() {
  // With -1 the system call would signal every process the user may signal, so this check must
  // stay first.
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace pemrik_apple::child_process
