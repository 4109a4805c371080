/*
 * Builds a drive's live mounts: it reads the settings, starts with the links' mounts, then finds
 * each connection's provider in a table of names and functions and appends what the function
 * returns. The functions share one signature so that the table can hold them, though two of the
 * three drop the arguments they don't need. The provider passes itself along, which gives them its
 * secrets() and endpoints().
 */
#include "pemrik_sync/live/provider.hpp"

#include "pemrik_sync/live/github/code.hpp"
#include "pemrik_sync/live/google/account.hpp"
#include "pemrik_sync/live/mcp/mounts.hpp"

#include "pemrik_core/links/mounts.hpp"

#include <string_view>

namespace pemrik_sync::live {

namespace {

using pemrik_core::live::Mount;

// The mounts of one connection, by its provider's name (compared exactly). A provider that
// isn't listed (Spotify, Telegram) is never read live.
using Branch = std::vector<Mount> (*)(const LiveProvider&, const pemrik_core::Drive&,
                                      const pemrik_core::config::Config&, const pemrik_core::config::Connection&);

// Serves both the "notion" and the "slack" row; the connection still carries the provider's name
// to tell them apart.
std::vector<Mount> mcp_mounts(const LiveProvider& provider, const pemrik_core::Drive&,
                              const pemrik_core::config::Config&, const pemrik_core::config::Connection& connection) {
  return mcp::mounts(provider, connection);
}

std::vector<Mount> google_mounts(const LiveProvider& provider, const pemrik_core::Drive& drive,
                                 const pemrik_core::config::Config& settings,
                                 const pemrik_core::config::Connection& connection) {
  return google::mounts(provider, drive, settings, connection);
}

std::vector<Mount> github_mounts(const LiveProvider& provider, const pemrik_core::Drive&,
                                 const pemrik_core::config::Config&,
                                 const pemrik_core::config::Connection& connection) {
  return github::mounts(provider, connection);
}

struct Row {
  std::string_view provider;
  Branch mounts;
};

// A provider needs a row here to be read live. Names must not repeat: the lookup doesn't stop at a
// match, so a second row would add its mounts too.
constexpr Row kBranches[] = {
    {"google", google_mounts},
    {"github", github_mounts},
    {"notion", mcp_mounts},
    {"slack", mcp_mounts},
};

}  // namespace

LiveProvider::LiveProvider(std::shared_ptr<const pemrik_secrets::SecretStore> secrets, Endpoints endpoints)
    : secrets_(std::move(secrets)), endpoints_(std::move(endpoints)) {}

std::vector<Mount> LiveProvider::mounts(const pemrik_core::Drive& drive) const {
  auto settings = drive.config();
  if (!settings) return {};
  // Uses the settings already read, so links and connections come from the same state of the
  // drive.
  std::vector<Mount> out = pemrik_core::links::mounts(drive, *settings);
  for (const auto& connection : settings->connection) {
    for (const auto& row : kBranches) {
      if (row.provider != connection.provider) continue;
      for (auto& mount : row.mounts(*this, drive, *settings, connection)) out.push_back(std::move(mount));
    }
  }
  return out;
}

}  // namespace pemrik_sync::live
