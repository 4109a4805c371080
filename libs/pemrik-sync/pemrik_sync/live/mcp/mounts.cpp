/*
 * Turns one connection into at most one live mount. The provider and its live setting are checked
 * first, then the mount path is built, and then a session with its own HTTP client and token store
 * is handed to the matching source. The source shares ownership of that session. A check that
 * fails gives an empty list, not an error.
 */
#include "pemrik_sync/live/mcp/mounts.hpp"

#include "pemrik_sync/live/mcp/notion.hpp"
#include "pemrik_sync/live/mcp/slack.hpp"
#include "pemrik_sync/live/provider.hpp"

namespace pemrik_sync::live::mcp {

namespace {

// The mounts' own client: 20 seconds to connect, 60 seconds for a whole request and its answer.
pemrik_core::net::Client mount_client() {
  pemrik_core::net::Settings settings;
  settings.user_agent = "Pemrik/0.1.0";
  settings.limits.connect = std::chrono::seconds(20);
  settings.limits.overall = std::chrono::seconds(60);
  return pemrik_core::net::Client(std::move(settings));
}

}  // namespace

std::vector<pemrik_core::live::Mount> mounts(const LiveProvider& provider,
                                             const pemrik_core::config::Connection& connection) {
  const bool slack = connection.provider == "slack";
  // Past this line a connection that isn't Slack is Notion, which the two-way choices below rely
  // on.
  if (!slack && connection.provider != "notion") return {};
  if (!connection.is_live(slack ? "messages" : "pages")) return {};
  auto at = pemrik_core::vpath::join(pemrik_core::VPath(), connection.vault);
  if (at) at = pemrik_core::vpath::join(*at, connection.provider);
  // Each join runs only if the one before it succeeded: vault "work" and account "acme" on Notion
  // give "/work/notion/acme".
  if (at) at = pemrik_core::vpath::join(*at, connection.account);
  if (!at) return {};
  client::TokenStore store{provider.secrets(), pemrik_secrets::secret_key(connection.provider, connection.account)};
  auto session =
      std::make_shared<Mcp>(mount_client(), slack ? provider.endpoints().slack_mcp : provider.endpoints().notion_mcp,
                            slack ? "Slack" : "Notion", std::nullopt, std::move(store));
  std::shared_ptr<const pemrik_core::live::LiveSource> source;
  if (slack) {
    source = std::make_shared<slack::SlackSource>(connection.account, std::move(session));
  } else {
    source = std::make_shared<notion::NotionSource>(connection.account, std::move(session));
  }
  return {pemrik_core::live::Mount{std::move(*at), std::move(source)}};
}

}  // namespace pemrik_sync::live::mcp
