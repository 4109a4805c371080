// One Google connection read live: the account record its Gmail and Google Drive sources
// share (one client, one access token), and the mounts the live provider makes of it,
// "/{vault}/gmail/{account}" and "/{vault}/drive/{account}".
#pragma once

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/live/source.hpp"

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::live {
class LiveProvider;
}

namespace pemrik_sync::live::google {

// Shared by the live sources of one connection for as long as their mount list lasts.
class Account {
public:
  Account(Endpoints endpoints, pemrik_core::config::GoogleApp app, std::string account,
          std::shared_ptr<const pemrik_secrets::SecretStore> secrets);

  const Endpoints& endpoints() const { return endpoints_; }
  const pemrik_core::config::GoogleApp& app() const { return app_; }
  // As stored in the settings, capitals kept.
  const std::string& account() const { return account_; }

  // The one client of this account, built on the first call that finds a refresh token
  // (stored under the lower-cased account). None stored: the expired Google sign-in; a
  // failure leaves nothing built, so a token stored meanwhile is found next time.
  pemrik_core::Result<std::shared_ptr<const pemrik_sync::google::Google>> google() const;
  // A copy of the client that ends its requests when `stop` is requested; it shares the
  // access token of every other copy.
  pemrik_core::Result<pemrik_sync::google::Google> session(std::stop_token stop) const;

private:
  Endpoints endpoints_;
  pemrik_core::config::GoogleApp app_;
  std::string account_;
  std::shared_ptr<const pemrik_secrets::SecretStore> secrets_;
  mutable std::mutex client_lock_;
  mutable std::shared_ptr<const pemrik_sync::google::Google> client_;
};

// The parts of the connection read live, in mount order: "gmail" then "drive", each when
// both its `services` and its `live` list hold the word exactly.
std::vector<std::string> live_parts(const pemrik_core::config::Connection& connection);

// The Gmail and Google Drive sources over one account. Each is defined beside its own
// source; a part whose source gives none (not built into this program) is not mounted.
std::shared_ptr<const pemrik_core::live::LiveSource> gmail_source(const pemrik_core::Drive& drive, std::string vault,
                                                                  std::shared_ptr<const Account> account);
std::shared_ptr<const pemrik_core::live::LiveSource> drive_source(std::shared_ptr<const Account> account);

// The mounts of one "google" connection, Gmail before Drive, sharing one `Account`. None when
// the settings give no Google OAuth client; a part whose folder can't be named is skipped.
// Makes no request.
std::vector<pemrik_core::live::Mount> mounts(const LiveProvider& provider, const pemrik_core::Drive& drive,
                                             const pemrik_core::config::Config& settings,
                                             const pemrik_core::config::Connection& connection);

}  // namespace pemrik_sync::live::google
