#include "pemrik_apple/child_process.hpp"

#include "pemrik_apple/pdf_worker.hpp"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pemrik_apple::child_process {

namespace {

std::string system_error(int number) { return std::strerror(number); }

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int value = fd;
    fd = -1;
    return value;
  }
};

// The input as an unnamed memory file positioned at its start.
int memory_file(std::span<const std::uint8_t> input, std::string& error) {
  Descriptor file(memfd_create("pemrik-input", MFD_CLOEXEC));
  if (file.fd < 0) {
    error = system_error(errno);
    return -1;
  }
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(file.fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = system_error(errno);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(file.fd, 0, SEEK_SET) != 0) {
    error = system_error(errno);
    return -1;
  }
  return file.release();
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left.count());
}

// The helper that forks the workers: started on first use, started again if it went away.
// One request at a time goes over its control socket.
class Helper {
public:
  // Starts a new worker running the job; false with `error` set when none could be had.
  // `process` is the worker's process descriptor, or -1 when the worker ended before the
  // helper could take one: a worker that crashes at once has still started, and its pipe
  // says all the caller needs to know.
  bool run(const std::string& payload, int input, int output, int& process, std::string& error) {
    std::lock_guard lock(mutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (control_ < 0 && !start(error)) return false;
      bool started = false;
      if (ask(payload, input, output, started, process)) {
        if (started) return true;
        error = "the PDF reader could not start a worker";
        return false;
      }
      stop();
      error = "the PDF reader stopped answering";
    }
    return false;
  }

private:
  bool start(std::string& error) {
    // An executable that does not serve as the helper would run its own main instead;
    // the mark in the environment keeps such a program from starting helpers in turn.
    if (std::getenv(pdf_worker::kHelperMark)) {
      error = "this program does not serve as the PDF reader";
      return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      error = system_error(errno);
      return false;
    }
    Descriptor ours(pair[0]), theirs(pair[1]);
    std::string argument(pdf_worker::kArgument), mode(pdf_worker::kHelperMode);
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), argument.data(), mode.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper never uses standard input and output (in the MCP mode they are the
    // channel to the AI app); standard error stays for diagnostics.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.fd, pdf_worker::kControlDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, pdf_worker::kControlDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> environment;
    for (char** variable = environ; variable && *variable; ++variable)
      environment.push_back(*variable);
    std::string mark = std::string(pdf_worker::kHelperMark) + "=1";
    environment.push_back(mark.data());
    environment.push_back(nullptr);
    pid_t pid = -1;
    int status = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
      error = system_error(status);
      return false;
    }
    pid_ = pid;
    control_ = ours.release();
    ::close(theirs.release());
    // The helper says hello first; an executable that does not call
    // serve_worker_if_asked never does.
    char hello = 0;
    pollfd wanted{control_, POLLIN, 0};
    if (::poll(&wanted, 1, 10'000) != 1 || ::recv(control_, &hello, 1, 0) != 1 ||
        hello != pdf_worker::kHello) {
      stop();
      error = "this program does not serve as the PDF reader";
      return false;
    }
    return true;
  }

  void stop() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  // Sends the job with its two descriptors and receives whether the worker started, with
  // its process descriptor when it still ran. False when the helper did not answer.
  bool ask(const std::string& payload, int input, int output, bool& started, int& process) {
    int handed[2] = {input, output};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof handed)] = {};
    iovec body{const_cast<char*>(payload.data()), payload.size()};
    msghdr message{};
    message.msg_iov = &body;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof handed);
    std::memcpy(CMSG_DATA(header), handed, sizeof handed);
    ssize_t sent;
    do sent = ::sendmsg(control_, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(payload.size())) return false;

    pollfd wanted{control_, POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      int ready = ::poll(&wanted, 1, milliseconds_until(deadline));
      if (ready > 0) break;
      if (ready < 0 && errno == EINTR) continue;
      return false;
    }
    char answer = 0;
    alignas(cmsghdr) char received[CMSG_SPACE(sizeof(int))] = {};
    iovec reply{&answer, 1};
    msghdr back{};
    back.msg_iov = &reply;
    back.msg_iovlen = 1;
    back.msg_control = received;
    back.msg_controllen = sizeof received;
    ssize_t got;
    do got = ::recvmsg(control_, &back, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got != 1) return false;
    process = -1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&back); part; part = CMSG_NXTHDR(&back, part))
      if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS &&
          part->cmsg_len == CMSG_LEN(sizeof(int)))
        std::memcpy(&process, CMSG_DATA(part), sizeof(int));
    started = answer == pdf_worker::kStarted;
    if (!started && process >= 0) {
      ::close(process);
      process = -1;
    }
    return started || answer == pdf_worker::kNotStarted;
  }

  std::mutex mutex_;
  int control_ = -1;
  pid_t pid_ = -1;
};

Helper& helper() {
  static Helper* shared = new Helper;  // never destroyed: the helper ends with the program
  return *shared;
}

}  // namespace

std::optional<Child> Child::start(const std::vector<std::string>& fields,
                                  std::span<const std::uint8_t> input, std::string& error) {
  Descriptor in(memory_file(input, error));
  if (in.fd < 0) return std::nullopt;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = system_error(errno);
    return std::nullopt;
  }
  Descriptor read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  std::string payload;
  for (const auto& field : fields) {
    payload += field;
    payload += '\0';
  }
  int process = -1;
  if (!helper().run(payload, in.fd, write_end.fd, process, error)) return std::nullopt;
  return Child(process, read_end.release());
}

Child::Child(Child&& other) noexcept : process_(other.process_), output_(other.output_) {
  other.process_ = -1;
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
    if (n <= 0) return Read::Ended;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return Read::Done;
}

void Child::kill() {
  if (process_ < 0) return;
  // Through the process descriptor, so that a worker that already ended and whose number
  // was reused cannot make another process the target.
  ::syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
  ::close(process_);
  process_ = -1;
}

}  // namespace pemrik_apple::child_process
