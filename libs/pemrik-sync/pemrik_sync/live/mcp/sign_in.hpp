// Connecting Notion or Slack: the browser sign-in to the workspace's hosted MCP server (OAuth
// with PKCE, a loopback listener on a fixed port, Notion registering itself, Slack using the
// user's own Slack app), then naming the account and keeping its tokens in the secret store.
// The sync engine's connect step reaches it through the `services::Mcp` seam.
#pragma once

#include "pemrik_sync/browser.hpp"
#include "pemrik_sync/error.hpp"
#include "pemrik_sync/live/mcp/records.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/net/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync {
class Syncer;
}

namespace pemrik_sync::live::mcp {

// The OAuth client a sign-in uses when it doesn't register one: its id and optional secret.
struct OwnClient {
  std::string id;
  std::optional<std::string> secret;
};

// What one browser sign-in needs to know of its service.
struct SignInPlan {
  std::string server;  // the MCP address
  std::string name;    // "Notion", "Slack"
  std::uint16_t port = 0;
  std::string host;  // in the redirect address
  std::optional<OwnClient> client;
  std::vector<std::string> scopes;
  std::chrono::milliseconds limit = std::chrono::minutes(5);  // the wait for the browser
};

// The new tokens and the token endpoint's whole answer.
struct SignedIn {
  client::Tokens tokens;
  nlohmann::json answer;
};

Result<SignedIn> sign_in(const pemrik_secrets::SecretStore& store, const pemrik_core::net::Client& http, const SignInPlan& at,
                         const OpenBrowser& open, std::stop_token stop);

// Signs in to Slack's (slack true) or Notion's hosted MCP server, stores the account's tokens
// under "{service}:{account}" and gives the account name.
Result<std::string> connect(const Syncer& syncer, const pemrik_core::config::Config& settings, bool slack,
                            const OpenBrowser& open, std::stop_token stop);

// Installs `connect` as the sync engine's MCP sign-in (`services::Mcp`).
void install();

// The ten scopes of the Slack sign-in, in order.
const std::vector<std::string>& slack_scopes();

}  // namespace pemrik_sync::live::mcp
