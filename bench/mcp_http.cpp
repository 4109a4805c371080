// The HTTP transport's cost beside the stdio one, in one run: the same tool calls made over
// MCP's streamable HTTP at an app's link (one client on one keep-alive connection, as the
// desktop's web access serves it) and over MCP on standard input and output (the very
// session `pemrik-desktop mcp --drive <drive> --client bench` runs, here on a pipe pair), on
// the drive the stdio benchmark makes, with the app's key added. Beside them, the transports
// alone: the HTTP call's request and answer bytes echoed by a thread over loopback TCP and
// over a pipe pair. An HTTP call should cost at most the stdio call plus what loopback TCP
// costs over a pipe, plus 5 us. One more side serves the stdio session itself over loopback
// TCP: what it costs over that bound is the transport's share after real work, which the
// echoes, idle between round trips, do not show; what HTTP costs beyond it is the HTTP
// layer's own.
// Also the plain JSON interface's call, and four clients at once (over HTTP each on its own
// connection to one server, over stdio each in its own session, as four apps would each
// start their own). Every client is a plain loop over a prepared request, so neither side's
// time is mostly its client's. The sides take turns over many short rounds, so a busy spell
// of the machine slows every side alike; medians are given, with the machine's load average.
// The bound is also checked in paired rounds, each of which times all of its sides one block
// after another, so that a round's excess over the bound is not one side's good spell against
// another side's bad one.
#include "mcp_servers.hpp"
#include "rounds.hpp"

#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/server.hpp"
#include "pemrik_mcp/serve.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pemrik_mcp;

const std::string kKey = "pmk_" + std::string(64, 'a');

// The stdio benchmark's drive (20 folders of 20 notes), its app given a key for HTTP. The
// settings are dated a minute back, as a user's are: a file changed within the last second is
// read again on every call (on both sides) until it has been left alone that long.
const fs::path& drive() {
  static const fs::path root = [] {
    const fs::path& made = bench_mcp::drive();
    const fs::path settings = made / ".pemrik" / "config.toml";
    std::ofstream(settings) << "version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n\n[[client]]\n"
                               "id = \"bench\"\nname = \"Bench\"\nallow = [\"/personal\"]\nkey_sha256 = \""
                            << http::fingerprint(kKey) << "\"\n";
    fs::last_write_time(settings, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    return made;
  }();
  return root;
}

// Two ends of a fresh loopback TCP connection, Nagle's delay off on both as the server's own
// connections have it: the connecting end first.
std::array<int, 2> loopback_pair() {
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), size) || ::listen(listening, 1) ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size))
    std::abort();
  const int connecting = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(connecting, reinterpret_cast<sockaddr*>(&address), sizeof address)) std::abort();
  const int accepted = ::accept(listening, nullptr, nullptr);
  ::close(listening);
  const int on = 1;
  for (int fd : {connecting, accepted}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return {connecting, accepted};
}

// A keep-alive client as lean as the stdio side's: each request is written as one prepared
// text, and the answer read to the end of its declared length.
struct HttpPeer {
  explicit HttpPeer(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    exchange(request("/mcp/" + kKey,
                     R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"));
    const auto named = pending.find("Mcp-Session-Id: ");
    if (named == std::string::npos) std::abort();
    session = pending.substr(named + 16, pending.find("\r\n", named) - named - 16);
  }
  ~HttpPeer() { ::close(fd); }
  std::string request(const std::string& target, const std::string& body) const {
    std::string text = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Accept: application/json, text/event-stream\r\n";
    if (!session.empty()) text += "Mcp-Session-Id: " + session + "\r\n";
    if (target.starts_with("/api")) text += "Authorization: Bearer " + kKey + "\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Sends one request and reads its whole answer, which stays at the start of `pending` (its
  // size the result) until the next exchange. Anything but a whole 200 answer, or one whose
  // result is an error, ends the benchmark.
  std::size_t exchange(const std::string& text) {
    pending.erase(0, answered);
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) std::abort();
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) more();
    if (!pending.starts_with("HTTP/1.1 200 ")) std::abort();
    const auto length = pending.find("Content-Length: ");
    if (length == std::string::npos || length > end) std::abort();
    const std::size_t size = std::strtoull(pending.c_str() + length + 16, nullptr, 10);
    while (pending.size() < end + 4 + size) more();
    answered = end + 4 + size;
    if (std::string_view(pending).substr(end + 4, size).find(R"("isError":true)") != std::string_view::npos)
      std::abort();
    return answered;
  }
  void more() {
    char chunk[16384];
    const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
    if (count <= 0) std::abort();
    pending.append(chunk, static_cast<std::size_t>(count));
  }
  int fd = -1;
  std::string session;
  std::string pending;
  std::size_t answered = 0;
};

// The web server as the desktop's web access starts it: on loopback, with the default options.
std::unique_ptr<http::Server> listening() {
  return std::move(*http::Server::listen("127.0.0.1", 0, drive(), http::Options{}));
}

// One session of the stdio mode on a pipe pair, or on one loopback TCP connection, served by a
// thread of this process.
class StdioPeer {
public:
  explicit StdioPeer(bool socket = false) : socket_(socket) {
    if (socket) {
      const auto [connecting, accepted] = loopback_pair();
      to_server_[1] = from_server_[0] = connecting;
      to_server_[0] = from_server_[1] = accepted;
    } else if (::pipe(to_server_) || ::pipe(from_server_)) {
      std::abort();
    }
    serving_ = std::thread([this] { (void)serve_io(drive(), "bench", to_server_[0], from_server_[1]); });
    line(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n");
    const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";
    if (::write(to_server_[1], initialized.data(), initialized.size()) != static_cast<ssize_t>(initialized.size()))
      std::abort();
  }
  ~StdioPeer() {
    if (socket_) {
      ::shutdown(to_server_[1], SHUT_WR);
      serving_.join();
      for (int fd : {to_server_[0], to_server_[1]}) ::close(fd);
      return;
    }
    ::close(to_server_[1]);
    serving_.join();
    for (int fd : {to_server_[0], from_server_[0], from_server_[1]}) ::close(fd);
  }
  // Sends one request line (its line feed included) and reads the answer line; its size. An
  // answer that is an error ends the benchmark.
  std::size_t line(const std::string& text) {
    pending_.erase(0, answered_);
    if (::write(to_server_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    char chunk[16384];
    std::size_t end;
    for (std::size_t from = 0; (end = pending_.find('\n', from)) == std::string::npos;) {
      const ssize_t count = ::read(from_server_[0], chunk, sizeof chunk);
      if (count <= 0) std::abort();
      from = pending_.size();
      pending_.append(chunk, static_cast<std::size_t>(count));
    }
    answered_ = end + 1;
    const std::string_view got(pending_.data(), end);
    if (got.find(R"("error":)") != std::string_view::npos || got.find(R"("isError":true)") != std::string_view::npos)
      std::abort();
    return answered_;
  }

private:
  const bool socket_;
  int to_server_[2], from_server_[2];
  std::thread serving_;
  std::string pending_;
  std::size_t answered_ = 0;
};

// The process's processor time, server threads included.
double process_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the call loop, counting calls and (with one client) the process's processor time per call.
template <typename Call>
void count_calls(benchmark::State& state, Call call) {
  call();  // the first call builds the app's frame: not a steady call
  const double started = process_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  state.SetItemsProcessed(state.iterations());
  if (state.threads() == 1 && state.iterations() > 0)
    state.counters["cpu_us"] = (process_seconds() - started) * 1e6 / static_cast<double>(state.iterations());
}

// The messages measured: a ping (the transport and the MCP framing alone, no tool), the
// lightest tool call and a reading.
struct Call {
  std::string name;
  std::string rpc;  // the request message
  std::size_t asked = 0, answered = 0;  // the HTTP call's request and answer bytes
};

std::string tool_message(std::string_view tool, std::string_view arguments) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
                     tool, arguments);
}

std::vector<Call>& calls() {
  static std::vector<Call> all = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"},
      {"permissions", tool_message("get_permissions", "{}")},
      {"cat", tool_message("cat", R"({"path":"/personal/folder 07/note 03.md"})")},
  };
  return all;
}

// The call that several clients make at once.
const Call& lightest_tool() { return calls()[1]; }

// The transports alone: a request of `asked` bytes and an answer of `answered` bytes, echoed
// by a thread over loopback TCP or a pipe pair.
class Echo {
public:
  // Over a loopback TCP connection of its own, or a pipe pair.
  Echo(const Call& call, bool socket) : asked_(call.asked, 'x'), answered_(call.answered), socket_(socket) {
    if (socket) {
      const auto [connecting, accepted] = loopback_pair();
      send_to_ = receive_from_ = connecting;
      serve_in_ = serve_out_ = accepted;
    } else {
      int to_echo[2], from_echo[2];
      if (::pipe(to_echo) || ::pipe(from_echo)) std::abort();
      send_to_ = to_echo[1], serve_in_ = to_echo[0], serve_out_ = from_echo[1], receive_from_ = from_echo[0];
    }
    echo_ = std::thread([this] {
      char chunk[16384];
      const std::string answer(answered_, 'y');
      std::size_t held = 0;
      for (;;) {
        const ssize_t count = ::read(serve_in_, chunk, sizeof chunk);
        if (count <= 0) return;
        for (held += static_cast<std::size_t>(count); held >= asked_.size(); held -= asked_.size())
          if (::write(serve_out_, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
      }
    });
  }
  ~Echo() {
    if (socket_) {
      ::shutdown(send_to_, SHUT_WR);
    } else {
      ::close(send_to_);
    }
    echo_.join();
    for (int fd : socket_ ? std::vector{send_to_, serve_in_} : std::vector{serve_in_, serve_out_, receive_from_})
      ::close(fd);
  }
  std::size_t round_trip() {
    if (::write(send_to_, asked_.data(), asked_.size()) != static_cast<ssize_t>(asked_.size())) std::abort();
    char chunk[16384];
    for (std::size_t got = 0; got < answered_;) {
      const ssize_t count = ::read(receive_from_, chunk, sizeof chunk);
      if (count <= 0) std::abort();
      got += static_cast<std::size_t>(count);
    }
    return answered_;
  }

private:
  const std::string asked_;
  const std::size_t answered_;
  const bool socket_;
  int send_to_ = -1, receive_from_ = -1, serve_in_ = -1, serve_out_ = -1;
  std::thread echo_;
};

void echo_round_trips(benchmark::State& state, const Call& call, bool socket) {
  Echo echo(call, socket);
  for (auto _ : state) benchmark::DoNotOptimize(echo.round_trip());
}

// The bound's sides in rounds: each round makes a block of calls over HTTP, over stdio, over
// the TCP echo, over the pipe echo and over the stdio session on TCP, one after the other
// (the order turned each round), so all of a round meet the machine in the same state; the
// round's excess is HTTP - stdio - (TCP - pipe), and the median round's is what the bound is
// checked on.
constexpr int kPairedBlock = 200, kPairedRounds = 61;  // an odd number: one middle round
// Each call's rounds, in microseconds: the time per call of each side, the excess, the stdio
// session on TCP's excess (reckoned as HTTP's) and what HTTP costs beyond that session.
enum Side { kHttp, kStdio, kTcpEcho, kPipeEcho, kSessionTcp, kSides };
enum Figure { kExcess = kSides, kSessionExcess, kHttpOverSession, kFigures };
using PairedRounds = std::array<std::vector<double>, kFigures>;
std::map<std::string, PairedRounds>& paired() {
  static std::map<std::string, PairedRounds> rounds;
  return rounds;
}

void paired_rounds(benchmark::State& state, const Call& call) {
  const auto server = listening();
  HttpPeer over_http(server->port());
  const std::string text = over_http.request("/mcp/" + kKey, call.rpc);
  StdioPeer over_stdio, over_tcp(true);
  const std::string line = call.rpc + "\n";
  Echo tcp_echo(call, true), pipe_echo(call, false);
  const std::function<std::size_t()> sides[kSides] = {
      [&] { return over_http.exchange(text); }, [&] { return over_stdio.line(line); },
      [&] { return tcp_echo.round_trip(); },    [&] { return pipe_echo.round_trip(); },
      [&] { return over_tcp.line(line); }};
  for (const auto& side : sides) side();  // the first call builds the app's frame: not a steady call
  auto& rounds = paired()[call.name];
  for (int round = 0; auto _ : state) {
    double us[kSides];
    for (int k = 0; k < kSides; ++k) {
      const int side = (k + round) % kSides;
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kPairedBlock; ++i) benchmark::DoNotOptimize(sides[side]());
      us[side] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                 kPairedBlock;
    }
    for (int side = 0; side < kSides; ++side) rounds[side].push_back(us[side]);
    const double transports = us[kTcpEcho] - us[kPipeEcho];
    rounds[kExcess].push_back(us[kHttp] - us[kStdio] - transports);
    rounds[kSessionExcess].push_back(us[kSessionTcp] - us[kStdio] - transports);
    rounds[kHttpOverSession].push_back(us[kHttp] - us[kSessionTcp]);
    ++round;
  }
}

// Several clients at once.
constexpr int kClients = 4;

void register_all() {
  // The HTTP calls' sizes, from one call each on a server of their own.
  {
    const auto server = listening();
    HttpPeer peer(server->port());
    for (Call& call : calls()) {
      const std::string text = peer.request("/mcp/" + kKey, call.rpc);
      call.asked = text.size();
      call.answered = peer.exchange(text);
    }
  }
  for (const Call& call : calls()) {
    benchmark::RegisterBenchmark(("Stdio/" + call.name).c_str(), [&call](benchmark::State& state) {
      StdioPeer peer;
      const std::string line = call.rpc + "\n";
      count_calls(state, [&] { return peer.line(line); });
    })->UseRealTime();
    benchmark::RegisterBenchmark(("Http/" + call.name).c_str(), [&call](benchmark::State& state) {
      const auto server = listening();
      HttpPeer peer(server->port());
      const std::string text = peer.request("/mcp/" + kKey, call.rpc);
      count_calls(state, [&] { return peer.exchange(text); });
    })->UseRealTime();
    benchmark::RegisterBenchmark(("SessionTcp/" + call.name).c_str(), [&call](benchmark::State& state) {
      StdioPeer peer(true);
      const std::string line = call.rpc + "\n";
      count_calls(state, [&] { return peer.line(line); });
    })->UseRealTime();
    benchmark::RegisterBenchmark(("LoopbackTcp/" + call.name).c_str(), [&call](benchmark::State& state) {
      echo_round_trips(state, call, true);
    })->UseRealTime();
    benchmark::RegisterBenchmark(("Pipe/" + call.name).c_str(), [&call](benchmark::State& state) {
      echo_round_trips(state, call, false);
    })->UseRealTime();
  }
  for (const Call& call : calls())
    benchmark::RegisterBenchmark(("Paired/" + call.name).c_str(), [&call](benchmark::State& state) {
      paired_rounds(state, call);
    })->Iterations(kPairedRounds)->Repetitions(1)->UseRealTime();
  benchmark::RegisterBenchmark("HttpPlain/permissions", [](benchmark::State& state) {
    const auto server = listening();
    HttpPeer peer(server->port());
    const std::string text = peer.request("/api/get_permissions", "{}");
    count_calls(state, [&] { return peer.exchange(text); });
  })->UseRealTime();
  benchmark::RegisterBenchmark("HttpClients/permissions", [](benchmark::State& state) {
    static const auto server = listening();  // one server for all the clients, kept for the whole run
    HttpPeer peer(server->port());
    const std::string text = peer.request("/mcp/" + kKey, lightest_tool().rpc);
    count_calls(state, [&] { return peer.exchange(text); });
  })->Threads(kClients)->UseRealTime();
  benchmark::RegisterBenchmark("StdioSessions/permissions", [](benchmark::State& state) {
    StdioPeer peer;
    const std::string line = lightest_tool().rpc + "\n";
    count_calls(state, [&] { return peer.line(line); });
  })->Threads(kClients)->UseRealTime();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string load_before = load_average();
  register_all();
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 15, 0.2);
  std::printf("load average %s at the start, %s at the end\n", load_before.c_str(), load_average().c_str());
  for (const Call& call : calls()) {
    const double stdio = reporter.median("Stdio/" + call.name) / 1e3, http = reporter.median("Http/" + call.name) / 1e3,
                 tcp = reporter.median("LoopbackTcp/" + call.name) / 1e3,
                 pipe = reporter.median("Pipe/" + call.name) / 1e3;
    if (stdio <= 0 || http <= 0 || tcp <= 0 || pipe <= 0) continue;
    const double bound = stdio + (tcp - pipe) + 5;
    std::printf("%-11s HTTP %.1f us a call (processor %.1f us), stdio %.1f us (processor %.1f us): %.2f times its "
                "calls per second\n",
                call.name.c_str(), http, reporter.median("Http/" + call.name, "cpu_us"), stdio,
                reporter.median("Stdio/" + call.name, "cpu_us"), stdio / http);
    std::printf("%-11s %zu bytes asked, %zu answered: loopback TCP %.1f us a round trip, a pipe pair %.1f us\n",
                call.name.c_str(), call.asked, call.answered, tcp, pipe);
    std::printf("%-11s bound: HTTP %.1f us <= stdio %.1f + (TCP - pipe) %.1f + 5 = %.1f us: %s (%+.1f us)\n",
                call.name.c_str(), http, stdio, tcp - pipe, bound, http <= bound ? "met" : "NOT MET", http - bound);
    if (const double session = reporter.median("SessionTcp/" + call.name) / 1e3; session > 0)
      std::printf("%-11s the stdio session over loopback TCP %.1f us: %+.1f us over the bound; HTTP %+.1f us beyond it\n",
                  call.name.c_str(), session, session - bound, http - session);
  }
  for (auto& [name, rounds] : paired()) {
    if (rounds[kExcess].empty()) continue;
    for (auto& values : rounds) std::sort(values.begin(), values.end());
    const auto at = [&](int figure, double share) {
      return rounds[figure][static_cast<std::size_t>(share * static_cast<double>(rounds[figure].size() - 1))];
    };
    std::printf("%-11s paired rounds (%zu, %d calls a side each): HTTP %.1f, stdio %.1f, TCP %.1f, pipe %.1f us; "
                "HTTP - stdio - (TCP - pipe) %+.1f us (quartiles %+.1f, %+.1f) <= 5 us: %s\n",
                name.c_str(), rounds[kExcess].size(), kPairedBlock, at(kHttp, 0.5), at(kStdio, 0.5),
                at(kTcpEcho, 0.5), at(kPipeEcho, 0.5), at(kExcess, 0.5), at(kExcess, 0.25), at(kExcess, 0.75),
                at(kExcess, 0.5) <= 5 ? "met" : "NOT MET");
    std::printf("%-11s paired rounds, the stdio session over loopback TCP %.1f us: its own excess %+.1f us (quartiles "
                "%+.1f, %+.1f); HTTP - it %+.1f us (quartiles %+.1f, %+.1f)\n",
                name.c_str(), at(kSessionTcp, 0.5), at(kSessionExcess, 0.5), at(kSessionExcess, 0.25),
                at(kSessionExcess, 0.75), at(kHttpOverSession, 0.5), at(kHttpOverSession, 0.25),
                at(kHttpOverSession, 0.75));
  }
  if (const double plain = reporter.median("HttpPlain/permissions"), stdio = reporter.median("Stdio/permissions");
      plain > 0 && stdio > 0)
    std::printf("plain JSON interface: %.1f us a call, %.2f times the stdio call's calls per second\n", plain / 1e3,
                stdio / plain);
  const double together = reporter.median("HttpClients/permissions", "items_per_second"),
               sessions = reporter.median("StdioSessions/permissions", "items_per_second");
  if (together > 0 && sessions > 0)
    std::printf("%d clients at once: HTTP %.0f calls/s, %d stdio sessions %.0f calls/s: %.2f times the stdio calls "
                "per second\n",
                kClients, together, kClients, sessions, together / sessions);
  std::error_code ignored;
  fs::remove_all(drive(), ignored);
  return 0;
}
