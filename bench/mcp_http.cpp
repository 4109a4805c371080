// One small tool call (get_permissions through the server frame: settings read, access built,
// one activity entry) made over MCP's streamable HTTP at an app's link, over the plain JSON
// interface, and over MCP on standard input and output (the session of the command-line
// mode on a pipe pair), in one run, so the difference is the transport: HTTP parsing, the
// key check against the settings and the loopback socket. Both clients are plain loops over
// prepared requests, so neither side's time is mostly its client's.
// Reports calls per second for each, the sides taking turns over several rounds, and each
// HTTP call's median time as a ratio of the stdio call's (the goal: at most 1.25, that is at
// least 0.8 times its calls per second).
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

#include <csignal>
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
    return made;
  }();
  return root;
}

// A keep-alive client as lean as the stdio side's: each request is written as one prepared
// text, and the answer read to the end of its declared length.
struct HttpPeer {
  HttpPeer() {
    server = std::move(*http::Server::listen("127.0.0.1", 0, drive(), http::Options{}));
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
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
  std::unique_ptr<http::Server> server;
  int fd = -1;
  std::string session;
  std::string pending;
  std::string body;
};

void HttpMcpToolCall(benchmark::State& state) {
  HttpPeer peer;
  const std::string call = peer.request(
      "/mcp/" + kKey, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_permissions","arguments":{}}})");
  for (auto _ : state) benchmark::DoNotOptimize(peer.exchange(call));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HttpMcpToolCall)->UseRealTime();

void HttpPlainToolCall(benchmark::State& state) {
  HttpPeer peer;
  const std::string call = peer.request("/api/get_permissions", "{}");
  for (auto _ : state) benchmark::DoNotOptimize(peer.exchange(call));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HttpPlainToolCall)->UseRealTime();

void StdioMcpToolCall(benchmark::State& state) {
  int to_server[2], from_server[2];
  if (::pipe(to_server) || ::pipe(from_server)) std::abort();
  const PemrikServer server(fs::canonical(drive()), "claude");
  ToolHandler tools = [&](std::string_view name, const nlohmann::json& arguments) { return server.call_tool(name, arguments); };
  std::thread serving([&] { (void)serve_session(to_server[0], from_server[1], tools); });
  std::string pending;
  auto line = [&](std::string text) {
    text.push_back('\n');
    if (::write(to_server[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    char chunk[4096];
    for (;;) {
      if (auto end = pending.find('\n'); end != std::string::npos) {
        std::string got = pending.substr(0, end);
        pending.erase(0, end + 1);
        return got;
      }
      const ssize_t count = ::read(from_server[0], chunk, sizeof chunk);
      if (count <= 0) std::abort();
      pending.append(chunk, static_cast<std::size_t>(count));
    }
  };
  line(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_permissions","arguments":{}}})";
  for (auto _ : state) benchmark::DoNotOptimize(line(call));
  state.SetItemsProcessed(state.iterations());
  ::close(to_server[1]);
  serving.join();
  for (int fd : {to_server[0], from_server[0], from_server[1]}) ::close(fd);
}
BENCHMARK(StdioMcpToolCall)->UseRealTime();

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
  for (const char* http : {"HttpMcpToolCall", "HttpPlainToolCall"}) {
    const double time = reporter.median(http);
    if (time > 0 && stdio > 0)
      std::printf("%-17s %.1f us a call, over stdio %.1f us: %.2f times the stdio call's time\n", http, time / 1e3,
                  stdio / 1e3, time / stdio);
  }
  const double tcp = reporter.median("LoopbackTcpRoundTrip"), pipe = reporter.median("PipeRoundTrip");
  if (tcp > 0 && pipe > 0)
    std::printf("transports alone: loopback TCP %.1f us a round trip, a pipe pair %.1f us: %.1f us apart\n", tcp / 1e3,
                pipe / 1e3, (tcp - pipe) / 1e3);
  std::error_code ignored;
  fs::remove_all(drive(), ignored);
  return 0;
}
