// A hosted MCP server on 127.0.0.1 for the MCP client's tests: JSON-RPC over streamable HTTP at
// "/mcp" (plain JSON or an event stream with a progress notification first), an OAuth token
// endpoint at "/token" that rotates refresh tokens, and scripted refusals for the next
// requests. Every request is recorded.
#pragma once

#include "pemrik_core_testing/loopback_server.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pemrik_sync::live::mcp::testing {

using nlohmann::json;
using pemrik_core::net::testing::Exchange;
using pemrik_core::net::testing::LoopbackServer;

class FakeMcp {
public:
  // One scripted answer of "/mcp": the status, extra header lines and the body, sent as is.
  struct Canned {
    int status = 200;
    std::vector<std::string> headers;
    std::string body;
  };

  bool stream = false;  // answer requests as event streams
  std::string session = "session-1";
  std::string access = "access-1";
  int refreshes = 0;  // token requests answered
  json tools = json::array();
  // A tool's result by name; unknown tools answer a JSON-RPC error.
  std::map<std::string, std::function<json(const json& arguments)>> results;

  FakeMcp() : server_([this](Exchange& exchange) { handle(exchange); }) {}

  std::string url(std::string_view path = "/mcp") const { return server_.url(path); }
  // Answers the next requests of "/mcp" with these, in turn.
  void then(Canned canned) {
    std::lock_guard hold(lock_);
    canned_.push_back(std::move(canned));
  }
  // Forgets the session, as a restarted server does.
  void restart() {
    std::lock_guard hold(lock_);
    known_session_.clear();
  }
  std::vector<pemrik_core::net::testing::Received> received() const { return server_.received(); }
  // The JSON-RPC messages posted to "/mcp", in order.
  std::vector<json> messages() const {
    std::vector<json> out;
    for (const auto& request : server_.received())
      if (request.target == "/mcp") out.push_back(json::parse(request.body));
    return out;
  }

private:
  void handle(Exchange& exchange) {
    const auto& request = exchange.request;
    if (request.target == "/token") return token(exchange);
    std::unique_lock hold(lock_);
    if (!canned_.empty()) {
      auto canned = std::move(canned_.front());
      canned_.pop_front();
      hold.unlock();
      return exchange.respond(canned.status, canned.body, canned.headers);
    }
    if (request.header("authorization") != "Bearer " + access)
      return exchange.respond(401, "{\"error\":\"invalid_token\"}");
    const json message = json::parse(request.body);
    const std::string method = message.value("method", "");
    if (method == "initialize") {
      known_session_ = session;
      hold.unlock();
      return reply(exchange, message, json{{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}},
                   {"Mcp-Session-Id: " + session});
    }
    if (request.header("mcp-session-id") != known_session_ || known_session_.empty())
      return exchange.respond(404, "{\"error\":\"unknown session\"}");
    hold.unlock();
    if (method == "notifications/initialized") return exchange.respond(202);
    if (method == "tools/list") return reply(exchange, message, json{{"tools", tools}});
    if (method == "tools/call") {
      const auto name = message["params"]["name"].get<std::string>();
      const auto found = results.find(name);
      if (found == results.end())
        return send(exchange,
                    json{{"jsonrpc", "2.0"},
                         {"id", message["id"]},
                         {"error", {{"code", -32602}, {"message", "Unknown tool: " + name}}}},
                    {});
      return reply(exchange, message, found->second(message["params"]["arguments"]));
    }
    exchange.respond(400);
  }

  void reply(Exchange& exchange, const json& message, json result, std::vector<std::string> headers = {}) {
    send(exchange, json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", std::move(result)}}, std::move(headers));
  }

  void send(Exchange& exchange, const json& answer, std::vector<std::string> headers) {
    if (!stream) {
      headers.push_back("Content-Type: application/json");
      return exchange.respond(200, answer.dump(), headers);
    }
    headers.push_back("Content-Type: text/event-stream");
    const std::string body =
        "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":"
        "{\"progressToken\":1,\"progress\":1}}\n\n"
        "event: message\ndata: " +
        answer.dump() + "\n\n";
    exchange.respond(200, body, headers);
  }

  void token(Exchange& exchange) {
    std::lock_guard hold(lock_);
    ++refreshes;
    access = "access-" + std::to_string(refreshes + 1);
    const json answer{{"access_token", access},
                      {"refresh_token", "refresh-" + std::to_string(refreshes + 1)},
                      {"expires_in", 3600},
                      {"token_type", "Bearer"}};
    exchange.respond(200, answer.dump(), {"Content-Type: application/json"});
  }

  std::mutex lock_;
  std::deque<Canned> canned_;
  std::string known_session_;
  LoopbackServer server_;
};

}  // namespace pemrik_sync::live::mcp::testing
