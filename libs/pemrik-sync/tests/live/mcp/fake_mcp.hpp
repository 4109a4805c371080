// A hosted MCP server on 127.0.0.1 for the MCP client's tests: JSON-RPC over streamable HTTP at
// "/mcp" (plain JSON or an event stream with a progress notification first), an OAuth token
// endpoint at "/token" that rotates refresh tokens, and scripted refusals for the next
// requests, or hostile answers (endless, slow) for tool calls. Every request is recorded.
#pragma once

#include "pemrik_core_testing/loopback_server.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
    Canned(int status = 200, std::vector<std::string> headers = {}, std::string body = {}, std::string endless = {},
           std::chrono::milliseconds every = {}, std::chrono::milliseconds delay = {})
        : status(status),
          headers(std::move(headers)),
          body(std::move(body)),
          endless(std::move(endless)),
          every(every),
          delay(delay) {}

    int status = 200;
    std::vector<std::string> headers;
    std::string body;
    // Sent after the body again and again, `every` apart, until the client goes away (the
    // answer then has no length).
    std::string endless;
    std::chrono::milliseconds every{0};
    // How long the server keeps quiet before it answers.
    std::chrono::milliseconds delay{0};
  };

  bool stream = false;  // answer requests as event streams
  std::string session = "session-1";
  std::string access = "access-1";
  int refreshes = 0;  // token requests answered
  std::optional<Canned> token_refusal;  // the token endpoint's answer instead of new tokens
  std::optional<Canned> tool_calls;     // the answer of every tool call, once initialized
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
      return answer_with(exchange, canned);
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
    if (method == "tools/call" && tool_calls) return answer_with(exchange, *tool_calls);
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

  static void answer_with(Exchange& exchange, const Canned& canned) {
    if (canned.delay.count() > 0) exchange.wait(canned.delay);
    if (canned.endless.empty()) return exchange.respond(canned.status, canned.body, canned.headers);
    std::string head = "HTTP/1.1 " + std::to_string(canned.status) + " Whatever\r\nConnection: close\r\n";
    for (const auto& line : canned.headers) head += line + "\r\n";
    exchange.close();
    if (!exchange.send(head + "\r\n" + canned.body)) return;
    while (exchange.send(canned.endless))
      if (canned.every.count() > 0) exchange.wait(canned.every);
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
    if (token_refusal) return exchange.respond(token_refusal->status, token_refusal->body, token_refusal->headers);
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
