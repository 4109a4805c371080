// What the Ask providers' benchmarks share: a loopback fake of an AI service that answers
// each request from its body at once, a peer program spoken to line by line, and a reporter
// that prints the ratio of the median times of each pair of interleaved benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ask_bench {

inline std::filesystem::path build_folder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
}

// The npm project of the Ask library's Node tests, installed in the build folder by them.
inline std::filesystem::path node_tests() { return build_folder() / "ask-node-tests"; }

// An HTTP/1.1 service on 127.0.0.1 that answers every POST with the event stream `answer`
// makes of its body, sent whole at once with its length, on kept-alive connections. It runs
// in a process of its own, as a remote service would: nothing it does competes with the
// measured side for the benchmark's memory or threads. Each connection has a thread of its
// own there, so an idle kept-alive connection of one side never holds the other's waiting.
// Build it before any thread starts.
class FakeService {
public:
  using Answer = std::function<std::string(const std::string& body)>;

  explicit FakeService(Answer answer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) || ::listen(listener, 64))
      throw std::runtime_error("the fake service couldn't listen");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("the fake service couldn't start");
    if (child_ == 0) {
      auto* shared = new Shared{std::move(answer), {}, {}};  // lives until the process ends
      for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) ::_exit(0);
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::thread([connection, shared] {
          serve(connection, *shared);
          ::close(connection);
        }).detach();
      }
    }
    ::close(listener);
  }
  FakeService(const FakeService&) = delete;
  ~FakeService() {
    ::kill(child_, SIGTERM);
    int status;
    ::waitpid(child_, &status, 0);
  }

  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  int port() const { return port_; }

private:
  struct Shared {
    Answer answer;
    std::mutex mutex;
    std::string last_body;
  };

  // Serves one connection until it closes. A GET answers with the body of the last POST.
  static void serve(int connection, Shared& shared) {
    std::string buffer;
    std::vector<char> chunk(1 << 20);
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const auto n = ::read(connection, chunk.data(), chunk.size());
        if (n <= 0) return;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
      }
      std::string head = buffer.substr(0, head_end);
      std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
      std::size_t length = 0;
      if (auto at = head.find("content-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 15));
      const std::size_t total = head_end + 4 + length;
      while (buffer.size() < total) {
        const auto n = ::read(connection, chunk.data(), chunk.size());
        if (n <= 0) return;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
      }
      std::string events;
      if (head.starts_with("get")) {
        std::lock_guard lock(shared.mutex);
        events = shared.last_body;
      } else {
        std::string body = buffer.substr(head_end + 4, length);
        events = shared.answer(body);
        std::lock_guard lock(shared.mutex);
        shared.last_body = std::move(body);
      }
      buffer.erase(0, total);
      const std::string reply = fmt::format(
          "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncontent-length: {}\r\nconnection: keep-alive\r\n\r\n{}",
          events.size(), events);
      for (std::string_view rest = reply; !rest.empty();) {
        const auto n = ::write(connection, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
  }

  int port_ = 0;
  pid_t child_ = -1;
};

// A child process spoken to by lines: each line sent gets one line back.
class Peer {
public:
  explicit Peer(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe(in) || ::pipe(out)) throw std::runtime_error("no pipes for the peer");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("the peer didn't start: " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Peer() {
    ::close(to_);
    ::close(from_);
    int status;
    ::waitpid(pid_, &status, 0);
  }

  std::string ask(const std::string& line) {
    const std::string sent = line + "\n";
    for (std::string_view rest = sent; !rest.empty();) {
      const auto n = ::write(to_, rest.data(), rest.size());
      if (n <= 0) throw std::runtime_error("the peer went away");
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    for (;;) {
      if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string answer = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return answer;
      }
      char chunk[4096];
      const auto n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the peer went away");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

// The output of a command run to its end.
inline std::string run_command(std::vector<std::string> argv) {
  int out[2];
  if (::pipe(out)) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    throw std::runtime_error(argv[0] + " didn't start");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return output;
}

// After the usual table, the ratio of the median iteration times of each (ours, theirs)
// pair; the runs of both sides are interleaved, so a machine busy for a while slows both.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  struct Pair {
    std::string ours;
    std::string theirs;
    std::string what;
  };
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const auto& name = run.run_name;
      times_[name.args.empty() ? name.function_name : name.function_name + "/" + name.args].push_back(
          run.real_accumulated_time / static_cast<double>(run.iterations));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& pair : pairs_) {
      const double ours = median(pair.ours);
      const double theirs = median(pair.theirs);
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("%s: pemrik %.3f ms, peer %.3f ms: %.2f times the peer's time (%.2f times its rate)\n", pair.what.c_str(),
                  ours * 1e3, theirs * 1e3, ours / theirs, theirs / ours);
    }
  }

private:
  double median(const std::string& name) {
    auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return 0;
    auto& times = found->second;
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  }
  std::vector<Pair> pairs_;
  std::map<std::string, std::vector<double>> times_;
};

// Runs the benchmarks interleaved, several repetitions each, unless the command line says
// otherwise (its flags come later and win).
inline int run(int argc, char** argv, RatioReporter& reporter, const char* shortest = "--benchmark_min_time=0.5") {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=7", interleaving = "--benchmark_enable_random_interleaving=true",
              minimum = shortest;
  for (auto* flag : {&repetitions, &interleaving, &minimum}) args.push_back(flag->data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace ask_bench
