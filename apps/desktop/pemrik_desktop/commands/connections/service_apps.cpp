/*
 * Reports which service apps are set up and stores the ones the user enters. The setters trim and
 * check their input first, then change the drive's settings through edit_config; Google and
 * Spotify share edit_settings for this, while Slack has its own path because its secret goes to
 * the secret store. slack_client_secret is the reading side: it looks under the same key
 * set_slack_client writes, and moves a secret still found in the settings into the store on the
 * way.
 */
#include "pemrik_desktop/commands/connections/service_apps.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/features.hpp"
#include "pemrik_core/unicode.hpp"

#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/syncer.hpp"

#include <algorithm>
#include <array>

namespace pemrik_desktop {
namespace {

using pemrik_core::unicode::trim;

// The scopes the Slack sign-in asks for, which the user adds to their own Slack app.
constexpr std::array<std::string_view, 10> kSlackScopes = {
    "search:read.public", "search:read.private", "search:read.mpim", "search:read.im", "channels:history",
    "groups:history",     "mpim:history",        "im:history",       "users:read",     "users:read.email"};

// Every OAuth client ID Google issues ends with this.
constexpr std::string_view kGoogleClientSuffix = ".apps.googleusercontent.com";

Answer google_status(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  // A LinkedIn setting that can't be read fails the whole status, since the answer carries its
  // value.
  auto linkedin = pemrik_core::features::setting(*settings, "linkedin");
  if (!linkedin) return Answer::error(err(linkedin.error()));
  const auto& endpoints = desktop.hooks().endpoints;
  auto scopes = nlohmann::ordered_json::array();
  for (auto scope : kSlackScopes) scopes.push_back(scope);
  auto connections = nlohmann::ordered_json::array();
  for (const auto& connection : settings->connection) connections.push_back(pemrik_core::config::to_json(connection));
  // Google and Telegram count as configured when the sync library can produce an app from the
  // settings; Spotify and Slack only need their entry to be present.
  return json_answer({{"configured", pemrik_sync::google::google_app(*settings).has_value()},
                      {"spotify_configured", settings->spotify.has_value()},
                      {"spotify_redirect_uri", "http://127.0.0.1:" + std::to_string(endpoints.spotify_port) + "/callback"},
                      {"slack_configured", settings->slack.has_value()},
                      {"slack_redirect_uri", "http://localhost:" + std::to_string(endpoints.slack_port) + "/callback"},
                      {"slack_scopes", std::move(scopes)},
                      {"telegram_configured", pemrik_sync::telegram_app(*settings).has_value()},
                      {"linkedin", linkedin->value},
                      {"connections", std::move(connections)}});
}

// Reads the settings, changes them and writes them back whole while no other settings
// change of the desktop runs.
Answer edit_settings(Desktop& desktop, const std::function<void(pemrik_core::config::Config&)>& change) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  // The inner function always reports success, so an error here comes from reading or writing the
  // settings. `change` must not fail: callers check their input before they get here.
  auto edited = drive->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    change(settings);
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

Answer set_google_client(Desktop& desktop, const Arguments& args) {
  const std::string id(trim(args.get<std::string>("clientId")));
  const std::string secret(trim(args.get<std::string>("clientSecret")));
  // Both values are needed: a blank secret or an ID without Google's ending is refused before the
  // settings are touched. "123.apps.googleusercontent.com" with a secret passes.
  if (id.size() < kGoogleClientSuffix.size() || secret.empty() || !id.ends_with(kGoogleClientSuffix))
    return Answer::error("That doesn't look like a Google OAuth client ID and secret.");
  return edit_settings(desktop, [&](pemrik_core::config::Config& settings) {
    settings.google = pemrik_core::config::GoogleApp{id, secret};
  });
}

Answer set_spotify_client(Desktop& desktop, const Arguments& args) {
  const std::string id(trim(args.get<std::string>("clientId")));
  // Exactly 32 hexadecimal digits, in either case; 31 digits, or a "g" among them, are refused.
  // The character is taken as unsigned because isxdigit is undefined for negative values, which
  // bytes outside ASCII can be in a plain char.
  if (id.size() != 32 || !std::ranges::all_of(id, [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return Answer::error("That doesn't look like a Spotify Client ID (32 letters and numbers from your app's settings).");
  return edit_settings(desktop, [&](pemrik_core::config::Config& settings) {
    settings.spotify = pemrik_core::config::SpotifyApp{id};
  });
}

Answer set_slack_client(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  const std::string id(trim(args.get<std::string>("clientId")));
  std::optional<std::string> secret;
  // A missing secret and one of only spaces mean the same: the app has none.
  if (auto given = args.maybe<std::string>("clientSecret"); given && !trim(*given).empty()) secret = std::string(trim(*given));
  // The settings would refuse the app after the secret was stored.
  if (auto valid = pemrik_core::config::SlackApp{id, secret}.validate(); !valid) return Answer::error(err(valid.error()));
  // The secret goes to the secret store before the settings name the app, so the app is never
  // named without its secret.
  const auto& secrets = *desktop.state().secrets;
  // Saving without a secret also removes one stored earlier for this client ID, so an old secret
  // doesn't outlive the app that used it.
  auto stored = secret ? secrets.set(slack_secret_key(id), *secret) : secrets.remove(slack_secret_key(id));
  if (!stored) return Answer::error(err(stored.error()));
  auto edited = drive->edit_config([&](pemrik_core::config::Config& now) -> pemrik_core::Status {
    // The settings get the ID alone. With no secret in them, slack_client_secret goes straight to
    // the store.
    now.slack = pemrik_core::config::SlackApp{id, std::nullopt};
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

Answer cancel_sign_in(Desktop& desktop, const Arguments&) {
  desktop.state().sign_in_cancel.wake();
  return Answer::null();
}

}  // namespace

// The writer and the reader both build the key here, so they meet at the same entry; another
// client ID gets another entry.
std::string slack_secret_key(std::string_view client_id) { return "slack-app:" + std::string(client_id); }

pemrik_sync::Result<std::optional<std::string>> slack_client_secret(
    const pemrik_core::Drive& drive, const pemrik_secrets::SecretStore& secrets) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(pemrik_sync::Error(settings.error()));
  if (!settings->slack) return std::nullopt;
  const std::string key = slack_secret_key(settings->slack->client_id);
  // A secret in the settings wins over the store's and overwrites it. A blank one is ignored and
  // the store is asked instead.
  if (const auto& old = settings->slack->client_secret; old && !trim(*old).empty()) {
    const std::string secret(trim(*old));
    // Store first, clear afterwards: if either step fails, the settings still hold the secret and
    // the next call tries the move again. The other order could lose it.
    if (auto stored = secrets.set(key, secret); !stored) return std::unexpected(stored.error());
    auto moved = drive.edit_config([](pemrik_core::config::Config& now) -> pemrik_core::Status {
      // The app is checked again because this edit works on the settings as they are now, not on
      // the copy read above.
      if (now.slack) now.slack->client_secret.reset();
      return {};
    });
    if (!moved) return std::unexpected(pemrik_sync::Error(moved.error()));
    return secret;
  }
  // Reached when the settings name an app but hold no usable secret; an app without any yields
  // whatever the store reports for the key.
  return secrets.get(key);
}

void add_service_app_commands(Bodies& bodies) {
  bodies.add("google_status", {google_status, true});
  bodies.add("set_google_client", {set_google_client, true});
  bodies.add("set_spotify_client", {set_spotify_client, true});
  bodies.add("set_slack_client", {set_slack_client, true});
  bodies.add("cancel_sign_in", {cancel_sign_in});
}

}  // namespace pemrik_desktop
