// The addresses of every service the sync engine talks to, and the loopback ports of the
// sign-ins that need a fixed one. The desktop uses the production record; tests and the
// sync driver point them at fakes on this computer.
#pragma once

#include "pemrik_sync/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_sync {

// Absolute addresses without a trailing slash: bases without a path, the others ending in
// their endpoint's path.
struct Endpoints {
  std::string google_auth;
  std::string google_token;
  std::string gmail_api;
  std::string drive_api;
  std::string calendar_api;
  std::string people_api;
  std::string youtube_api;
  std::string spotify_auth;
  std::string spotify_token;
  std::string spotify_api;
  std::string github_api;
  std::string notion_mcp;
  std::string slack_mcp;
  // LinkedIn's site, which the in-app LinkedIn window loads (scheme and host, no path).
  std::string linkedin_site;
  std::uint16_t spotify_port = 43821;
  std::uint16_t notion_port = 43822;
  std::uint16_t slack_port = 43823;

  // The production record.
  static Endpoints defaults();
  bool operator==(const Endpoints&) const = default;
};

// Whether a bearer token for the API base may go to the address: same scheme (http or
// https), host and port, and a path at or below the base's path.
bool under_api(std::string_view api, std::string_view address);

// The production record overlaid by the members of the JSON object in `file` (none when
// `file` is empty); the programs and tests point services at fakes this way.
Result<Endpoints> read_endpoints(const std::string& file);

// The record a program uses: the file named by PEMRIK_ENDPOINTS overlaid, else the
// production record.
Result<Endpoints> endpoints_from_environment();

}  // namespace pemrik_sync
