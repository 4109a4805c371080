// One small tool call (get_permissions through the server frame: settings read, access built,
// one activity entry) made over MCP's streamable HTTP at an app's link, over the plain JSON
// interface, and over MCP on standard input and output (the session of the command-line
// mode on a pipe pair), in one run, so the difference is the transport: HTTP parsing, the
// key check against the settings, the hop to the blocking pool and the loopback socket.
// Reports calls per second for each, the sides taking turns over several rounds, and each
// HTTP call's median time as a ratio of the stdio call's (the goal: at most 1.25, that is at
// least 0.8 times its calls per second).
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/server.hpp"
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/session.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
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

struct HttpPeer {
  HttpPeer() {
    server = std::move(*http::Server::listen("127.0.0.1", 0, drive(), http::Options{}));
    asio::connect(socket, tcp::resolver(io).resolve("127.0.0.1", std::to_string(server->port())));
    socket.set_option(tcp::no_delay(true));
    auto opened = post("/mcp/" + kKey, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    for (const auto& field : opened)
      if (field.name_string() == "Mcp-Session-Id") session = std::string(field.value());
  }
  bhttp::response<bhttp::string_body> post(const std::string& target, std::string body) {
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, target, 11};
    request.set(bhttp::field::host, "127.0.0.1");
    request.set(bhttp::field::content_type, "application/json");
    request.set(bhttp::field::accept, "application/json, text/event-stream");
    if (!session.empty()) request.set("Mcp-Session-Id", session);
    if (target.starts_with("/api")) request.set(bhttp::field::authorization, "Bearer " + kKey);
    request.body() = std::move(body);
    request.prepare_payload();
    bhttp::write(socket, request);
    bhttp::response<bhttp::string_body> response;
    bhttp::read(socket, buffer, response);
    if (response.result_int() != 200) std::abort();
    return response;
  }
  std::unique_ptr<http::Server> server;
  asio::io_context io;
  tcp::socket socket{io};
  boost::beast::flat_buffer buffer;
  std::string session;
};

void HttpMcpToolCall(benchmark::State& state) {
  HttpPeer peer;
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_permissions","arguments":{}}})";
  for (auto _ : state) benchmark::DoNotOptimize(peer.post("/mcp/" + kKey, call));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HttpMcpToolCall)->UseRealTime();

void HttpPlainToolCall(benchmark::State& state) {
  HttpPeer peer;
  for (auto _ : state) benchmark::DoNotOptimize(peer.post("/api/get_permissions", "{}"));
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
  std::error_code ignored;
  fs::remove_all(drive(), ignored);
  return 0;
}
