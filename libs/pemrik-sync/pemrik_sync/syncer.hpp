// The account-sync orchestrator. The desktop builds one `Syncer` for each piece of account
// work (a sync run, a connect, a pause, a move, a disconnect) over the opened drive, its
// secret store and the service addresses, and drops it when the work is done. Every blocking
// method that waits on a service takes a stop: the desktop's pause watcher and sign-in cancel
// request it, and then nothing more is written.
#pragma once

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/error.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_secrets/secret_store.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/sync_options.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/net/http.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync {

class Syncer {
public:
  // The one HTTP client of every request this Syncer makes: "Pemrik/0.1.0", 20 seconds to
  // connect, 120 seconds between reads, no overall limit.
  static Syncer with_endpoints(const pemrik_core::Drive& drive, const pemrik_secrets::SecretStore& secrets,
                               Endpoints endpoints);

  const Endpoints& endpoints() const { return endpoints_; }
  const pemrik_core::Drive& drive() const { return *drive_; }
  const pemrik_core::net::Client& http() const { return http_; }
  const pemrik_secrets::SecretStore& secrets() const { return *secrets_; }
  // How long a browser sign-in waits for the browser's redirect (5 minutes unless set).
  Syncer& with_sign_in_limit(std::chrono::milliseconds limit) {
    sign_in_limit_ = limit;
    return *this;
  }
  std::chrono::milliseconds sign_in_limit() const { return sign_in_limit_; }

  // The one connection a name means.
  Result<pemrik_core::config::Connection> connection(std::string_view name) const;

  // One account sync run: every connection of the name that is not paused, each through its
  // provider's step; a service that finished is stamped with `last_sync`.
  Result<AccountReport> sync_account_with(std::string_view name, SyncOptions options,
                                          const ProgressSink& progress, std::stop_token stop = {}) const;
  // Sets the connection's `last_sync` to now (local time, numeric offset); nothing when the
  // connection is gone.
  Status mark_synced(const pemrik_core::config::Connection& connection) const;

  // The pause flag of the connection a name means.
  Result<bool> is_paused(std::string_view name) const;
  Status set_paused(std::string_view name, bool paused) const;

  // Connection records.
  // Adds or replaces the connection (moving it to the end) and clears its pause flag;
  // refused when the account is connected in another vault.
  Result<pemrik_core::config::Connection> remember(pemrik_core::config::Connection connection) const;
  // Removes the connection and deletes its secret (a Telegram session is signed out first).
  // A Telegram sign-out that failed or ran out of time still disconnects; `notice`, when
  // given, then receives the sentence that says how to end the session by hand.
  Status disconnect(std::string_view name, std::string* notice = nullptr) const;
  // The drive folders the account's parts write into.
  Result<std::vector<pemrik_core::VPath>> account_folders(std::string_view name) const;
  // Copies the account's sync and import records to the target vault, then names it in the
  // connection; the folders themselves are the caller's to move.
  Status move_vault(std::string_view name, std::string_view vault) const;
  // Switches parts between copied and read live, optionally removing the copies of what the
  // service still holds.
  Result<pemrik_core::config::Connection> set_live(std::string_view name, const std::vector<std::string>& parts,
                                                   std::optional<std::uint32_t> recent_days, bool remove_copy,
                                                   std::stop_token stop = {}) const;

  // Connecting accounts; each ends in `remember` and gives the connection remembered.
  Result<pemrik_core::config::Connection> connect_google(std::string_view vault, const std::vector<std::string>& parts,
                                                         std::optional<std::chrono::year_month_day> since,
                                                         const services::OpenBrowser& open,
                                                         std::stop_token stop = {}) const;
  Result<pemrik_core::config::Connection> connect_spotify(std::string_view vault, const std::vector<std::string>& parts,
                                                          std::optional<std::string> account,
                                                          const services::OpenBrowser& open,
                                                          std::stop_token stop = {}) const;
  Result<pemrik_core::config::Connection> connect_slack(std::string_view vault, const services::OpenBrowser& open,
                                                        std::stop_token stop = {}) const;
  Result<pemrik_core::config::Connection> connect_notion(std::string_view vault, const services::OpenBrowser& open,
                                                         std::stop_token stop = {}) const;
  Result<pemrik_core::config::Connection> connect_telegram(std::string_view vault,
                                                           const std::vector<std::string>& parts,
                                                           std::optional<std::string> account,
                                                           std::unique_ptr<services::TelegramSignIn> sign_in) const;
  Result<pemrik_core::config::Connection> connect_whatsapp(std::string_view vault,
                                                           const std::vector<std::string>& parts) const;
  // GitHub by a pasted token: GitHub is asked whose it is ("/user"), the token stored under
  // the login, and the chosen parts (all when none) recorded. A blank token sends nothing.
  Result<pemrik_core::config::Connection> connect_github(std::string_view vault, std::string_view token,
                                                         std::stop_token stop = {}) const;
  Result<pemrik_core::config::Connection> connect_github(std::string_view vault, const std::vector<std::string>& parts,
                                                         std::string_view token, std::stop_token stop = {}) const;

  // The provider steps of a run.
  Status sync_google(const pemrik_core::config::Config& settings, const pemrik_core::config::Connection& connection,
                     SyncOptions options, const ProgressSink& progress, AccountReport& report,
                     std::stop_token stop) const;
  Status sync_github(const pemrik_core::config::Connection& connection, const ProgressSink& progress,
                     AccountReport& report, std::stop_token stop) const;
  Status sync_spotify(const pemrik_core::config::Config& settings, const pemrik_core::config::Connection& connection,
                      const ProgressSink& progress, AccountReport& report, std::stop_token stop) const;
  Status sync_telegram(const pemrik_core::config::Config& settings, const pemrik_core::config::Connection& connection,
                       const SyncOptions& options, const ProgressSink& progress, AccountReport& report,
                       std::stop_token stop) const;
  Status sync_whatsapp(const pemrik_core::config::Config& settings, const pemrik_core::config::Connection& connection,
                       const ProgressSink& progress, AccountReport& report) const;

private:
  Syncer(const pemrik_core::Drive& drive, const pemrik_secrets::SecretStore& secrets, Endpoints endpoints,
         pemrik_core::net::Client http);

  Result<pemrik_core::config::Connection> connect_mcp(std::string_view vault, bool slack,
                                                      const services::OpenBrowser& open, std::stop_token stop) const;
  Status remove_live_copies(const pemrik_core::config::Config& settings,
                            const pemrik_core::config::Connection& connection, std::stop_token stop) const;

  Endpoints endpoints_;
  const pemrik_core::Drive* drive_;
  pemrik_core::net::Client http_;
  const pemrik_secrets::SecretStore* secrets_;
  std::chrono::milliseconds sign_in_limit_ = std::chrono::minutes(5);
};

// The parts to connect: every offered part when none is chosen, else the chosen ones in
// order, each once; a part not offered is refused naming the offered ones.
Result<std::vector<std::string>> chosen(const std::vector<std::string>& parts,
                                        const std::vector<std::string_view>& offered, std::string_view provider);

// The parts that can ever be read live.
bool can_read_live(std::string_view part);

// The user's Telegram app: the settings' table, else the one built in; else `NoTelegramApp`.
Result<pemrik_core::config::TelegramApp> telegram_app(const pemrik_core::config::Config& settings);

// Where the copied chats of WhatsApp for Mac are read: the folder chosen in the
// settings (`[whatsapp] folder`), else the app's own place under the home
// folder (a copy laid out as there); nothing when neither is known.
std::optional<std::filesystem::path> whatsapp_folder(const pemrik_core::config::Config& settings);

}  // namespace pemrik_sync
