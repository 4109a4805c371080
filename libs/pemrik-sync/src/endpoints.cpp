/*
 * Holds the default service addresses and decides whether an address lies under a given API base.
 * The check compares scheme, host and port first, then the path by whole segments.
 */
#include "pemrik_sync/endpoints.hpp"

#include "pemrik_sync/url.hpp"

namespace pemrik_sync {

Endpoints Endpoints::defaults() {
  Endpoints e;
  e.google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
  e.google_token = "https://oauth2.googleapis.com/token";
  e.gmail_api = "https://gmail.googleapis.com";
  e.drive_api = "https://www.googleapis.com";
  e.calendar_api = "https://www.googleapis.com";
  e.people_api = "https://people.googleapis.com";
  e.youtube_api = "https://www.googleapis.com";
  e.spotify_auth = "https://accounts.spotify.com/authorize";
  e.spotify_token = "https://accounts.spotify.com/api/token";
  e.spotify_api = "https://api.spotify.com";
  e.github_api = "https://api.github.com";
  e.notion_mcp = "https://mcp.notion.com/mcp";
  e.slack_mcp = "https://mcp.slack.com/mcp";
  return e;
}

bool under_api(std::string_view api, std::string_view address) {
  const auto base = url::parse(api);
  const auto target = url::parse(address);
  if (!base || !target) return false;
  if (base->scheme != "https" && base->scheme != "http") return false;
  // parse() fills in the scheme's default port, so an https address with :443 matches one without
  // it.
  if (base->scheme != target->scheme || base->host != target->host || base->port != target->port) return false;
  std::string_view prefix = base->path;
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  if (prefix.empty() || prefix == target->path) return true;
  // The slash after the prefix keeps the match on a segment boundary: /mcp covers /mcp/x but not
  // /mcpx.
  return target->path.starts_with(prefix) && target->path.size() > prefix.size() && target->path[prefix.size()] == '/';
}

}  // namespace pemrik_sync
