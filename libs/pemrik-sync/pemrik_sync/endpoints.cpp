/*
 * Holds the built-in service addresses, overlays them from a JSON file and decides whether an
 * address lies under an API base. endpoints_from_environment picks the file and hands its path to
 * read_endpoints, which starts from Endpoints::defaults and replaces just the members the file
 * names. under_api stands apart from that path: it compares the two addresses it is given and
 * reads no record.
 */
#include "pemrik_sync/endpoints.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pemrik_core/files.hpp"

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
  e.linkedin_site = "https://www.linkedin.com";
  return e;
}

bool under_api(std::string_view api, std::string_view address) {
  const auto base = pemrik_core::net::Url::parse(api);
  const auto target = pemrik_core::net::Url::parse(address);
  // An address that doesn't parse is refused on either side, so a malformed base covers nothing.
  if (!base || !target) return false;
  const std::string scheme = base->scheme();
  if (scheme != "https" && scheme != "http") return false;
  // Host names ignore case, so API.github.com matches api.github.com. Folding just A to Z keeps
  // the result independent of the locale.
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
  // Trailing slashes go, so a base path of /v1/ works like /v1, and a lone / becomes empty and
  // covers the whole host. The view points into base_path, which has to outlive it.
  std::string_view prefix = base_path;
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  const std::string path = target->path();
  if (prefix.empty() || prefix == path) return true;
  // The slash check stops a match inside a segment: the base path /v1 covers /v1/users but not
  // /v10/users.
  return path.starts_with(prefix) && path.size() > prefix.size() && path[prefix.size()] == '/';
}

using nlohmann::json;

// Reads the overrides of an endpoints file over the production record.
Result<Endpoints> read_endpoints(const std::string& file) {
  Endpoints endpoints = Endpoints::defaults();
  if (file.empty()) return endpoints;
  auto text = pemrik_core::files::read_whole(file);
  if (!text || !*text) return fail(error::Service{"can't read " + file});
  // With exceptions off, a syntax error gives a discarded value, which isn't an object, so broken
  // JSON and a top-level array end in the same error.
  const json given = json::parse(**text, nullptr, false);
  if (!given.is_object()) return fail(error::Service{file + " isn't a JSON object"});
  // Paired with `names` by index, so a new address must take the same place in both arrays.
  std::string* texts[] = {&endpoints.google_auth, &endpoints.google_token, &endpoints.gmail_api,
                          &endpoints.drive_api,   &endpoints.calendar_api, &endpoints.people_api,
                          &endpoints.youtube_api, &endpoints.spotify_auth, &endpoints.spotify_token,
                          &endpoints.spotify_api, &endpoints.github_api,   &endpoints.notion_mcp,
                          &endpoints.slack_mcp,   &endpoints.linkedin_site};
  const char* names[] = {"google_auth", "google_token", "gmail_api", "drive_api", "calendar_api",
                         "people_api", "youtube_api", "spotify_auth", "spotify_token", "spotify_api",
                         "github_api", "notion_mcp", "slack_mcp", "linkedin_site"};
  // get throws on a member of the wrong type, such as a number for github_api. The partly overlaid
  // record is then dropped and the caller gets the error.
  try {
    for (std::size_t i = 0; i < std::size(names); ++i) {
      if (given.contains(names[i])) *texts[i] = given[names[i]].get<std::string>();
    }
    if (given.contains("spotify_port")) endpoints.spotify_port = given["spotify_port"].get<std::uint16_t>();
    if (given.contains("notion_port")) endpoints.notion_port = given["notion_port"].get<std::uint16_t>();
    if (given.contains("slack_port")) endpoints.slack_port = given["slack_port"].get<std::uint16_t>();
  } catch (const json::exception& e) {
    return fail(error::Service{fmt::format("{}: {}", file, e.what())});
  }
  return endpoints;
}

Result<Endpoints> endpoints_from_environment() {
  const char* file = std::getenv("PEMRIK_ENDPOINTS");
  // An unset variable becomes an empty path, which read_endpoints answers with the defaults.
  return read_endpoints(file ? file : "");
}

}  // namespace pemrik_sync
