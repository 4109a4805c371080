/*
 * Builds the client of one Google connection and the mounts that read through it. `mounts` makes
 * one `Account` and hands it to each source; a source later calls `session`, which goes through
 * `google` to the stored token. The client is built on demand under a lock and then kept, while
 * each session is a separate copy with its own stop.
 */
#include "pemrik_sync/live/google/account.hpp"

#include "pemrik_sync/live/provider.hpp"
#include "pemrik_sync/live/runtime.hpp"
#include "pemrik_sync/live_http.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>

namespace pemrik_sync::live::google {

namespace core = pemrik_core;

Account::Account(Endpoints endpoints, core::config::GoogleApp app, std::string account,
                 std::shared_ptr<const pemrik_secrets::SecretStore> secrets)
    : endpoints_(std::move(endpoints)),
      app_(std::move(app)),
      account_(std::move(account)),
      secrets_(std::move(secrets)) {}

core::Result<std::shared_ptr<const pemrik_sync::google::Google>> Account::google() const {
  // Held across the whole check, read and build, so concurrent first calls build one client.
  std::lock_guard hold(client_lock_);
  // Once built, the client is returned without reading the secret store again.
  if (client_) return client_;
  // Two layers are checked: the outer result fails when the store can't be read, the inner
  // optional is empty when it holds no token.
  auto token = secrets_->get(pemrik_secrets::secret_key("google", account_));
  if (!token) return core::fail(live_error(token.error()));
  if (!*token) return core::fail(live_error(error::SignInExpired{}));
  pemrik_sync::google::Google made;
  made.endpoints = endpoints_;
  made.client_id = app_.client_id;
  made.client_secret = app_.client_secret;
  made.refresh_token = std::move(**token);
  made.http = http();
  client_ = std::make_shared<const pemrik_sync::google::Google>(std::move(made));
  return client_;
}

core::Result<pemrik_sync::google::Google> Account::session(std::stop_token stop) const {
  auto shared = google();
  if (!shared) return std::unexpected(shared.error());
  // The shared client is const and serves several operations, so the stop token is set on a copy;
  // stopping one operation leaves the others running.
  pemrik_sync::google::Google copy = **shared;
  copy.stop = std::move(stop);
  return copy;
}

std::vector<std::string> live_parts(const core::config::Connection& connection) {
  std::vector<std::string> out;
  // The order of this array sets the mount order, whatever the order in the settings, and a word
  // repeated there still gives one part.
  for (const char* part : {"gmail", "drive"}) {
    if (std::ranges::find(connection.services, part) != connection.services.end() &&
        std::ranges::find(connection.live, part) != connection.live.end())
      out.emplace_back(part);
  }
  return out;
}

std::vector<core::live::Mount> mounts(const LiveProvider& provider, const core::Drive& drive,
                                      const core::config::Config& settings,
                                      const core::config::Connection& connection) {
  auto app = pemrik_sync::google::google_app(settings);
  if (!app) return {};
  auto account =
      std::make_shared<const Account>(provider.endpoints(), std::move(*app), connection.account, provider.secrets());
  std::vector<core::live::Mount> out;
  for (const auto& part : live_parts(connection)) {
    // Each join runs only if the one before succeeded, so a failure at any step reaches the single
    // check below and skips just this part.
    auto at = core::vpath::join(core::VPath(), connection.vault);
    if (at) at = core::vpath::join(*at, part);
    if (at) at = core::vpath::join(*at, core::naming::sanitize(connection.account, 150));
    if (!at) continue;
    // Everything except "gmail" is taken as Drive, which holds only while `live_parts` returns no
    // third word.
    auto source = part == "gmail" ? gmail_source(drive, connection.vault, account) : drive_source(account);
    if (source) out.push_back(core::live::Mount{std::move(*at), std::move(source)});
  }
  return out;
}

}  // namespace pemrik_sync::live::google
