#include "pemrik_sync/endpoints.hpp"

#include <algorithm>

#include "pemrik_core/net/url.hpp"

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
  const auto base = pemrik_core::net::Url::parse(api);
  const auto target = pemrik_core::net::Url::parse(address);
  if (!base || !target) return false;
  const std::string scheme = base->scheme();
  if (scheme != "https" && scheme != "http") return false;
  const auto same_host = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
             return lower(x) == lower(y);
           });
  };
  if (scheme != target->scheme() || !same_host(base->host(), target->host()) ||
      base->effective_port() != target->effective_port()) {
    return false;
  }
  const std::string base_path = base->path();
  std::string_view prefix = base_path;
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  const std::string path = target->path();
  if (prefix.empty() || prefix == path) return true;
  return path.starts_with(prefix) && path.size() > prefix.size() && path[prefix.size()] == '/';
}

}  // namespace pemrik_sync
