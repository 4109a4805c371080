// The GitHub, Spotify, Telegram and WhatsApp steps of a sync run: each takes the account's
// stored secret, opens its service's session and records one outcome per part. An expired
// sign-in ends the step at once, and a session not finished saves nothing.
#include "pemrik_sync/syncer.hpp"

#include "pemrik_core/ingest/whatsapp_mac.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace pemrik_sync {
namespace {

using pemrik_core::config::Config;
using pemrik_core::config::Connection;

constexpr std::string_view kNoWhatsApp = pemrik_core::ingest::whatsapp_mac::kNotSetUp;

// The account's stored secret; none is the service's expired sign-in.
Result<std::string> stored_secret(const pemrik_secrets::SecretStore& store, std::string_view provider,
                                  std::string_view account, std::string_view service) {
  // Tells two cases apart: a store that fails gives its own error, while a store that answers with
  // no secret gives Expired.
  auto secret = store.get(pemrik_secrets::secret_key(provider, account));
  if (!secret) return fail(secret.error());
  if (!*secret) return fail(error::Expired{std::string(service)});
  return std::move(**secret);
}

// Runs the parts through an open session; an expired sign-in or a stop drops the session
// unfinished, so its state is not saved.
Status run_parts(services::Session& session, const std::vector<std::string>& parts, AccountReport& report,
                 const std::stop_token& stop, const std::function<bool(const std::string&)>& skip) {
  for (const auto& part : parts) {
    if (skip(part)) continue;
    if (stop.stop_requested()) return fail(error::Stopped{});
    auto result = session.sync(part);
    // Returns without calling finish(), which is what leaves the session's state unsaved. Other
    // failures are recorded below and the next part runs.
    if (!result && (result.error().is_sign_in_gone() || result.error().is<error::Stopped>())) {
      return fail(result.error());
    }
    // The part may have returned because of the stop, so its result is not taken as an outcome.
    if (stop.stop_requested()) return fail(error::Stopped{});
    report.set(part, ServiceOutcome::from_result(result));
  }
  // Reached even when some parts failed. An error here fails the whole step, although the outcomes
  // are already in the report.
  return session.finish();
}

}  // namespace

// Opens a session with the stored token and leaves the parts to run_parts. Parts read live are
// skipped, so no copies are made of them.
Status Syncer::sync_github(const Connection& connection, const ProgressSink& progress, AccountReport& report,
                           std::stop_token stop) const {
  auto token = stored_secret(secrets(), "github", connection.account, "GitHub");
  if (!token) return fail(token.error());
  const auto github = services::github();
  if (!github.open) return fail(services::not_built("GitHub"));
  auto session = github.open(services::SessionStart{*this, connection.vault, connection.account, std::move(*token),
                                                    std::string(), progress, stop});
  if (!session) return fail(session.error());
  return run_parts(**session, connection.services, report, stop,
                   [&](const std::string& part) { return connection.is_live(part); });
}

Status Syncer::sync_spotify(const Config& settings, const Connection& connection, const ProgressSink& progress,
                            AccountReport& report, std::stop_token stop) const {
  // Checked before the secret is read: without an app in the settings there is no client id to
  // open the session with.
  if (!settings.spotify) return fail(error::NoSpotifyApp{});
  const std::string client_id = settings.spotify->client_id;
  auto token = stored_secret(secrets(), "spotify", connection.account, "Spotify");
  if (!token) return fail(token.error());
  const auto spotify = services::spotify();
  if (!spotify.open) return fail(services::not_built("Spotify"));
  auto session = spotify.open(
      services::SessionStart{*this, connection.vault, connection.account, std::move(*token), client_id, progress, stop});
  if (!session) return fail(session.error());
  // No part is skipped for being live here, unlike in the GitHub step.
  return run_parts(**session, connection.services, report, stop, [](const std::string&) { return false; });
}

// Doesn't go through run_parts: the client takes all the parts in one call and gives back a result
// for each, so errors are sorted out afterwards.
Status Syncer::sync_telegram(const Config& settings, const Connection& connection, const SyncOptions& options,
                             const ProgressSink& progress, AccountReport& report, std::stop_token stop) const {
  auto app = telegram_app(settings);
  if (!app) return fail(app.error());
  auto session = stored_secret(secrets(), "telegram", connection.account, "Telegram");
  if (!session) return fail(session.error());
  const auto telegram = services::telegram();
  if (!telegram.open) return fail(services::not_built("Telegram"));
  auto client = telegram.open(*app, *session, stop);
  if (!client) return fail(client.error());
  // Checks the session before the sync starts, so a failure here ends the step with no outcome
  // recorded.
  if (auto checked = (*client)->check(); !checked) return fail(checked.error());
  std::optional<std::chrono::year_month_day> start = options.since;
  // A start day given for this run wins; the connection's own is used only when there is none.
  if (!start && connection.since) start = parse_day(*connection.since);
  auto parts = (*client)->sync(services::TelegramSync{options.max_messages, drive(), connection.vault,
                                                      connection.account, connection.services, start, progress});
  if (!parts) return fail(parts.error());
  for (const auto& [part, result] : *parts) {
    // A lost sign-in or a stop in one part fails the step, and the results after it are not
    // recorded. Any other failure is an outcome of its part alone.
    if (!result && (result.error().is_sign_in_gone() || result.error().is<error::Stopped>())) {
      return fail(result.error());
    }
    report.set(part, ServiceOutcome::from_result(result));
  }
  return {};
}

// Takes neither a secret nor a stop token: the chats come from a local folder, and a stop is
// noticed by sync_account_with once the import returns.
Status Syncer::sync_whatsapp(const Config& settings, const Connection& connection, const ProgressSink& progress,
                             AccountReport& report) const {
  const auto folder = whatsapp_folder(settings);
  if (!folder) return fail(error::Service{std::string(kNoWhatsApp)});
  const auto whatsapp = services::whatsapp();
  if (!whatsapp.sync) return fail(services::not_built("WhatsApp for Mac"));
  const std::string account = connection.account;
  auto imported = whatsapp.sync(drive(), connection.vault, account, connection.services, *folder,
                                [&](std::uint64_t done, std::uint64_t total) {
                                  // The sink may be empty, and calling an empty std::function
                                  // throws.
                                  if (progress) progress(Progress{account, "whatsapp", "chats", done, total});
                                });
  // The whole import counts as one outcome, whichever services the connection lists. A failed
  // import is told through the report, and the step itself still succeeds.
  report.set("whatsapp", ServiceOutcome::from_result(imported));
  return {};
}

// An app in the settings comes before the built-in one, and the error is given only when there is
// neither. disconnect uses the same choice, so a sign-out goes through the app the sync uses.
Result<pemrik_core::config::TelegramApp> telegram_app(const Config& settings) {
  if (settings.telegram) return *settings.telegram;
  if (auto built_in = pemrik_core::config::built_in_telegram_app()) return *built_in;
  return fail(error::NoTelegramApp{});
}

// The folder is only worked out, not looked for on disk, so a returned path may not exist. An
// empty folder in the settings counts as not set.
std::optional<std::filesystem::path> whatsapp_folder(const Config& settings) {
  if (settings.whatsapp && !settings.whatsapp->folder.empty()) return std::filesystem::path(settings.whatsapp->folder);
  std::filesystem::path home;
  // An empty HOME is treated like a missing one, and the user's entry in the password database is
  // asked instead. With HOME at /Users/ann the result begins with /Users/ann/Library.
  if (const char* set = std::getenv("HOME"); set && *set) {
    home = set;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) {
    home = user->pw_dir;
  } else {
    // With no home folder known there is no path to offer, and sync_whatsapp fails with the
    // kNoWhatsApp message.
    return std::nullopt;
  }
  return home / "Library/Group Containers/group.net.whatsapp.WhatsApp.shared";
}

}  // namespace pemrik_sync
