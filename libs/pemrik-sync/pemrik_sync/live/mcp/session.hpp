// One session with a hosted MCP server (Notion's, Slack's) over streamable HTTP: JSON-RPC
// posts with the account's bearer token, answers read as one JSON body or as an event stream,
// the session id and protocol version kept, the token renewed before it ends or on a 401, and a
// session the server forgot made again. The live mounts and the sign-in each open their own;
// the Notion and Slack sources list and call tools through it.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/live/mcp/records.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/net/http.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::live::mcp::client {

inline constexpr std::string_view kProtocolVersion = "2025-06-18";

// A tool the server lists: its name and its arguments' names in byte order.
struct Tool {
  std::string name;
  std::vector<std::string> params;
  bool operator==(const Tool&) const = default;
};

// A tool call's result: its text parts joined by "\n", and its structured content.
struct Answer {
  std::string text;
  std::optional<nlohmann::json> structured;

  // The structured content, else the text read as JSON, else none.
  std::optional<nlohmann::json> json() const;
};

// What a session knows between requests.
struct State {
  std::optional<Tokens> tokens;
  std::optional<std::string> session;
  std::optional<std::string> version;  // set once initialized
  std::optional<std::vector<Tool>> tools;
};

// Where a session keeps its tokens: read while it has none, written after every refresh.
struct TokenStore {
  std::shared_ptr<const pemrik_secrets::SecretStore> secrets;
  std::string key;
};

class Mcp {
public:
  Mcp(pemrik_core::net::Client http, std::string url, std::string name, std::optional<Tokens> tokens,
      std::optional<TokenStore> store);

  // The server's tools, listed once per session (the first page only).
  Result<std::vector<Tool>> tools(const pemrik_core::net::Stop& stop = {});
  // Calls one tool; a result flagged as an error fails with its text.
  Result<Answer> call(std::string_view tool, nlohmann::json arguments, const pemrik_core::net::Stop& stop = {});
  // One request on a state the caller has locked: the answer's "result" (null when none).
  Result<nlohmann::json> rpc(State& state, std::string_view method, nlohmann::json params,
                             const pemrik_core::net::Stop& stop);
  // The tokens as they stand now, refreshes included.
  std::optional<Tokens> tokens() const;

  // The longest one request of the session may take, its answer read (60 seconds unless
  // set; the client's own limit when shorter).
  void set_call_limit(std::chrono::milliseconds limit) { call_limit_ = limit; }

  const std::string& name() const { return name_; }
  const std::string& url() const { return url_; }

private:
  struct Reply;
  Status ready(State& state, const pemrik_core::net::Stop& stop);
  Status initialize(State& state, const pemrik_core::net::Stop& stop);
  Result<Reply> exchange(State& state, const nlohmann::json& message, std::optional<std::uint64_t> id,
                         const pemrik_core::net::Stop& stop);
  Result<Reply> post(const State& state, const nlohmann::json& message, std::optional<std::uint64_t> id,
                     const pemrik_core::net::Stop& stop);
  Result<nlohmann::json> answer(Reply& reply);
  Status refresh(State& state, const pemrik_core::net::Stop& stop);
  Error failure(const Reply& reply) const;
  Result<nlohmann::json> evaluate(const nlohmann::json& message) const;

  pemrik_core::net::Client http_;
  std::string url_;
  std::string name_;
  std::optional<TokenStore> store_;
  mutable std::mutex lock_;  // held across a whole request: requests of a session never overlap
  State state_;
  std::atomic<std::uint64_t> next_id_{1};
  std::chrono::milliseconds call_limit_ = std::chrono::seconds(60);
};

// Whether a text speaks of a rate limit ("rate_limit", "rate limit", "ratelimit", "too many
// requests", in any case).
bool mentions_rate_limit(std::string_view text);
// "{name} is getting too many requests just now — try again in {} seconds" (or "in a few
// seconds" without a wait).
Error busy(std::string_view name, std::optional<std::uint64_t> seconds);
// The wait of a Retry-After header in seconds: digits only, blanks and one "+" allowed.
std::optional<std::uint64_t> retry_after(std::string_view value);

}  // namespace pemrik_sync::live::mcp::client
