// One small tool call (get_permissions through the server frame: settings read, access built,
// one activity entry) made over MCP's streamable HTTP at an app's link, over the plain JSON
// interface, and over MCP on standard input and output (the session of the command-line
// mode on a pipe pair), in one run, so the difference is the transport: HTTP parsing, the
// key check against the settings and the loopback socket. Both clients are plain loops over
// prepared requests, so neither side's time is mostly its client's.
// The same call is made one at a time by one client, and by several clients at once: over
// HTTP each on its own connection to one server, over stdio each in its own session, as
// several apps would each start their own.
// Reports calls per second for each, the sides taking turns over several rounds, each HTTP
// call's median time as a ratio of the stdio call's and the HTTP calls per second of the
// clients together as a ratio of the stdio sessions' (the goal: at least 0.8), and the
// process's processor time per call (server and client together, both in this process).
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/server.hpp"
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/session.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace pemrik_mcp;

const std::string kKey = "pmk_" + std::string(64, 'a');

const fs::path& drive() {
  static const fs::path root = [] {
    char folder[] = "/tmp/pemrik-bench-http-XXXXXX";
    fs::path made = ::mkdtemp(folder);
    fs::create_directories(made / ".pemrik");
    std::ofstream(made / ".pemrik" / "config.toml")
        << "version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n\n[[client]]\nid = \"claude\"\nname = "
           "\"Claude\"\nallow = [\"/personal\"]\nkey_sha256 = \""
        << http::fingerprint(kKey) << "\"\n";
    // Settings saved a while ago, as a user's are: a file changed within the last second is
    // read again on every call (on both sides) until it has been left alone that long.
    fs::last_write_time(made / ".pemrik" / "config.toml", fs::file_time_type::clock::now() - std::chrono::minutes(1));
    return made;
  }();
  return root;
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
    const std::string head = exchange(request(
        "/mcp/" + kKey, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"));
    const auto named = head.find("Mcp-Session-Id: ");
    if (named == std::string::npos) std::abort();
    session = head.substr(named + 16, head.find("\r\n", named) - named - 16);
  }
  ~HttpPeer() { ::close(fd); }
  std::string request(const std::string& target, const std::string& body) const {
    std::string text = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Accept: application/json, text/event-stream\r\n";
    if (!session.empty()) text += "Mcp-Session-Id: " + session + "\r\n";
    if (target.starts_with("/api")) text += "Authorization: Bearer " + kKey + "\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Sends one request and returns the answer's header; the body is left in `body`. Anything
  // but a whole 200 answer ends the benchmark.
  std::string exchange(const std::string& text) {
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) std::abort();
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) more();
    std::string head = pending.substr(0, end + 4);
    if (!head.starts_with("HTTP/1.1 200 ")) std::abort();
    const auto length = head.find("Content-Length: ");
    if (length == std::string::npos) std::abort();
    const std::size_t size = std::strtoull(head.c_str() + length + 16, nullptr, 10);
    while (pending.size() < end + 4 + size) more();
    body = pending.substr(end + 4, size);
    pending.erase(0, end + 4 + size);
    return head;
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
  std::string body;
};

std::unique_ptr<http::Server> listening() {
  return std::move(*http::Server::listen("127.0.0.1", 0, drive(), http::Options{}));
}

// The processor time of the whole process, server threads included.
double process_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the call loop, counting calls and the process's processor time per call.
template <typename Call>
void count_calls(benchmark::State& state, Call call) {
  const double started = process_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  state.SetItemsProcessed(state.iterations());
  if (state.threads() == 1 && state.iterations() > 0)
    state.counters["cpu_us"] = (process_seconds() - started) * 1e6 / static_cast<double>(state.iterations());
}

const std::string kCall = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_permissions","arguments":{}}})";

void HttpMcpToolCall(benchmark::State& state) {
  const auto server = listening();
  HttpPeer peer(server->port());
  const std::string call = peer.request("/mcp/" + kKey, kCall);
  count_calls(state, [&] { return peer.exchange(call); });
}
BENCHMARK(HttpMcpToolCall)->UseRealTime();

void HttpPlainToolCall(benchmark::State& state) {
  const auto server = listening();
  HttpPeer peer(server->port());
  const std::string call = peer.request("/api/get_permissions", "{}");
  count_calls(state, [&] { return peer.exchange(call); });
}
BENCHMARK(HttpPlainToolCall)->UseRealTime();

// One session of the command-line mode on a pipe pair, served by threads of this process.
class StdioPeer {
public:
  StdioPeer() : server_(fs::canonical(drive()), "claude") {
    if (::pipe(to_server_) || ::pipe(from_server_)) std::abort();
    serving_ = std::thread([this] {
      const ToolHandler tools = [this](std::string_view name, const nlohmann::json& arguments) {
        return server_.call_tool(name, arguments);
      };
      (void)serve_session(to_server_[0], from_server_[1], tools);
    });
    line(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  }
  ~StdioPeer() {
    ::close(to_server_[1]);
    serving_.join();
    for (int fd : {to_server_[0], from_server_[0], from_server_[1]}) ::close(fd);
  }
  // Sends one request line and returns the answer line.
  std::string line(std::string text) {
    text.push_back('\n');
    if (::write(to_server_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    char chunk[4096];
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string got = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return got;
      }
      const ssize_t count = ::read(from_server_[0], chunk, sizeof chunk);
      if (count <= 0) std::abort();
      pending_.append(chunk, static_cast<std::size_t>(count));
    }
  }

private:
  const PemrikServer server_;
  int to_server_[2], from_server_[2];
  std::thread serving_;
  std::string pending_;
};

void StdioMcpToolCall(benchmark::State& state) {
  StdioPeer peer;
  count_calls(state, [&] { return peer.line(kCall); });
}
BENCHMARK(StdioMcpToolCall)->UseRealTime();

// Several clients at once: over HTTP each with its own connection to one server (kept for
// the whole run), over stdio each in its own session.
constexpr int kClients = 4;

void HttpMcpToolCalls(benchmark::State& state) {
  static const auto server = listening();
  HttpPeer peer(server->port());
  const std::string call = peer.request("/mcp/" + kKey, kCall);
  count_calls(state, [&] { return peer.exchange(call); });
}
BENCHMARK(HttpMcpToolCalls)->Threads(kClients)->UseRealTime();

void StdioMcpToolCalls(benchmark::State& state) {
  StdioPeer peer;
  count_calls(state, [&] { return peer.line(kCall); });
}
BENCHMARK(StdioMcpToolCalls)->Threads(kClients)->UseRealTime();

// The transports alone: a request of the HTTP call's size and an answer of its size, echoed
// by a thread over loopback TCP and over a pipe pair. What HTTP costs beyond the stdio call
// and beyond this difference is the server's own.
constexpr std::size_t kAsked = 360, kAnswered = 220;

void echo_round_trips(benchmark::State& state, int send_to, int receive_from, int serve_in, int serve_out,
                      bool socket) {
  std::thread echo([&] {
    char chunk[4096];
    std::string answer(kAnswered, 'y');
    std::size_t held = 0;
    for (;;) {
      const ssize_t count = ::read(serve_in, chunk, sizeof chunk);
      if (count <= 0) return;
      for (held += static_cast<std::size_t>(count); held >= kAsked; held -= kAsked)
        if (::write(serve_out, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
    }
  });
  const std::string asked(kAsked, 'x');
  char chunk[4096];
  for (auto _ : state) {
    if (::write(send_to, asked.data(), asked.size()) != static_cast<ssize_t>(asked.size())) std::abort();
    for (std::size_t got = 0; got < kAnswered;) {
      const ssize_t count = ::read(receive_from, chunk, sizeof chunk);
      if (count <= 0) std::abort();
      got += static_cast<std::size_t>(count);
    }
  }
  if (socket) {
    ::shutdown(send_to, SHUT_WR);
  } else {
    ::close(send_to);
  }
  echo.join();
}

void LoopbackTcpRoundTrip(benchmark::State& state) {
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), size) || ::listen(listening, 1) ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size))
    std::abort();
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address)) std::abort();
  const int served = ::accept(listening, nullptr, nullptr);
  const int on = 1;
  for (int fd : {client, served}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  echo_round_trips(state, client, client, served, served, true);
  for (int fd : {client, served, listening}) ::close(fd);
}
BENCHMARK(LoopbackTcpRoundTrip)->UseRealTime();

void PipeRoundTrip(benchmark::State& state) {
  int to_echo[2], from_echo[2];
  if (::pipe(to_echo) || ::pipe(from_echo)) std::abort();
  echo_round_trips(state, to_echo[1], from_echo[0], to_echo[0], from_echo[1], false);
  for (int fd : {to_echo[0], from_echo[0], from_echo[1]}) ::close(fd);
}
BENCHMARK(PipeRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 7, 0.3);
  const double stdio = reporter.median("StdioMcpToolCall");
  const double stdio_cpu = reporter.median("StdioMcpToolCall", "cpu_us");
  for (const char* http : {"HttpMcpToolCall", "HttpPlainToolCall"}) {
    const double time = reporter.median(http);
    if (time > 0 && stdio > 0)
      std::printf("%-17s %.1f us a call, over stdio %.1f us: %.2f times the stdio call's time (%.2f times its calls "
                  "per second); processor time %.1f us a call, over stdio %.1f us\n",
                  http, time / 1e3, stdio / 1e3, time / stdio, stdio / time, reporter.median(http, "cpu_us"), stdio_cpu);
  }
  const double together = reporter.median("HttpMcpToolCalls", "items_per_second"),
               sessions = reporter.median("StdioMcpToolCalls", "items_per_second");
  if (together > 0 && sessions > 0)
    std::printf("%d clients at once: HTTP %.0f calls/s, %d stdio sessions %.0f calls/s: %.2f times the stdio calls "
                "per second\n",
                kClients, together, kClients, sessions, together / sessions);
  const double tcp = reporter.median("LoopbackTcpRoundTrip"), pipe = reporter.median("PipeRoundTrip");
  if (tcp > 0 && pipe > 0)
    std::printf("transports alone: loopback TCP %.1f us a round trip, a pipe pair %.1f us: %.1f us apart\n", tcp / 1e3,
                pipe / 1e3, (tcp - pipe) / 1e3);
  std::error_code ignored;
  fs::remove_all(drive(), ignored);
  return 0;
}
