// What a sign-in to a hosted MCP server (Notion's, Slack's) leaves behind and reads back: the
// account's tokens and the client registered at a server, both kept in the secret store as
// compact JSON, and what discovery and a token endpoint answer. The session, the discovery
// and the sign-in read and write them; nothing else builds their keys.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::live::mcp::client {

// One account's sign-in at one MCP server.
struct Tokens {
  std::string server;  // the MCP address, and the "resource" of every token request
  std::string token_endpoint;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string access_token;
  std::optional<std::string> refresh_token;
  // Seconds since 1970 (UTC) when the access token ends; 0: not known.
  std::int64_t expires_at = 0;
  // The Slack team's or Notion workspace's id found at sign-in.
  std::optional<std::string> workspace;

  // None when the item is missing or can't be read (that is no error); a failing store fails.
  static Result<std::optional<Tokens>> load(const pemrik_secrets::SecretStore& store, std::string_view key);
  Status save(const pemrik_secrets::SecretStore& store, std::string_view key) const;

  bool operator==(const Tokens&) const = default;
};

// The compact JSON of the item, in field order, absent optionals left out.
std::string to_text(const Tokens& tokens);
// Strict: a key twice, a missing required key or a value of another type reads as none.
std::optional<Tokens> tokens_from_text(std::string_view text);

// The OAuth client this program registered for itself at one server.
struct Registration {
  std::string client_id;
  std::optional<std::string> client_secret;  // written as null when absent
  std::string redirect_uri;
  bool operator==(const Registration&) const = default;
};

std::string to_text(const Registration& registration);
std::optional<Registration> registration_from_text(std::string_view text);
// The secret-store key of a server's registration.
std::string registration_key(std::string_view server);

// The members of an authorization server's metadata the sign-in uses.
struct AuthServer {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  bool operator==(const AuthServer&) const = default;
};

// None unless both endpoints are strings.
std::optional<AuthServer> auth_server_from(const nlohmann::json& metadata);

// What one token answer grants.
struct Granted {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::int64_t expires_at = 0;

  // The answer's own tokens, else those of its "authed_user" object (Slack's); none without a
  // string access token. An integer "expires_in" counts from `now`; anything else gives 0.
  static std::optional<Granted> from_answer(const nlohmann::json& answer, std::int64_t now);
  static std::optional<Granted> from_answer(const nlohmann::json& answer);
  bool operator==(const Granted&) const = default;
};

// Seconds since 1970 now, UTC.
std::int64_t unix_now();

}  // namespace pemrik_sync::live::mcp::client
