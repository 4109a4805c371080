/*
 * Switches web access on and off, stores the ngrok token, and gives each app a link with its own
 * key. The running web access and its last error sit in the shared web state, read under its lock;
 * the switch and the key fingerprints are in the drive's settings, the token and the keys in the
 * secret store. Changing the switch or the token answers with a fresh status, which is where the
 * outcome of opening shows. `link_of` reuses a stored key that still matches its fingerprint and
 * otherwise gets one from `new_web_key`.
 */
#include "pemrik_desktop/commands/ai/web.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"
#include "pemrik_desktop/web.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/web/access.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace pemrik_desktop {
namespace {

using nlohmann::ordered_json;
constexpr std::string_view kToken = "ngrok:authtoken";

Answer web_status(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  // Held until the answer is built, so `online`, `url` and `error` describe the same moment.
  auto web = desktop.state().web_state.lock();
  auto mode = pemrik_core::features::setting(*settings, "web_access");
  if (!mode) return Answer::error(err(mode.error()));
  const bool online = web->running != nullptr;
  // A default `ordered_json` is JSON null, so `url` is null while offline and `error` is null when
  // there was none.
  ordered_json url = online ? ordered_json(web->running->public_url()) : ordered_json();
  ordered_json error = web->last_error ? ordered_json(*web->last_error) : ordered_json();
  auto token = desktop.state().secrets->get(kToken);
  if (!token) return Answer::error(err(token.error()));
  // `enabled` is the saved switch and `online` what is running now, so the two can differ. Of the
  // token only its presence is told, not its text.
  return json_answer({{"mode", mode->value},
                      {"enabled", settings->web && settings->web->enabled},
                      {"online", online},
                      {"url", url},
                      {"error", error},
                      {"has_token", token->has_value()}});
}

Answer set_web_access(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const bool on = args.get<bool>("on");
  auto saved = drive->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    // Assigns a whole new section, which also covers settings that had no web section yet.
    settings.web = pemrik_core::config::WebSettings{on};
    return {};
  });
  // The switch is saved before anything opens or closes, so a failed save leaves the running web
  // access as it was.
  if (!saved) return Answer::error(err(saved.error()));
  (void)pemrik_core::activity::record(
      *drive, pemrik_core::activity::Event::owner("web_access", on ? "Turned web access on" : "Turned web access off", {}));
  if (on) (void)desktop.hooks().open_web(desktop);  // its outcome is in the status
  else close_web(desktop);
  return web_status(desktop);
}

// Any white space in the Unicode sense.
bool has_space(std::string_view text) {
  // `U8_NEXT` moves `at` past one code point and gives a negative `c` for malformed UTF-8, which
  // counts as a space here so that such a token is refused. For `ab`, a no-break space and `c`,
  // `at` goes 1, 2, 4, and the space found at the third step returns true.
  for (int32_t at = 0, size = static_cast<int32_t>(text.size()); at < size;) {
    UChar32 c;
    U8_NEXT(text.data(), at, size, c);
    if (c < 0 || u_isUWhiteSpace(c)) return true;
  }
  return false;
}

Answer set_ngrok_token(Desktop& desktop, const Arguments& args) {
  std::string_view token = args.get<std::string>("token");
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front()))) token.remove_prefix(1);
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.remove_suffix(1);
  // Blanks around the token are already cut off, so a trailing line break from pasting does no
  // harm, while `ab c` is refused.
  if (token.empty() || has_space(token)) return Answer::error("Paste the token exactly as ngrok shows it.");
  // Stored before the drive is asked for, so the token is kept even when the steps below fail.
  if (auto stored = desktop.state().secrets->set(kToken, token); !stored) return Answer::error(err(stored.error()));
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  if (settings->web && settings->web->enabled) (void)desktop.hooks().open_web(desktop);
  return web_status(desktop);
}

// The pointer leads into `settings`, so it is good only while that object lives and its client
// list stays unchanged.
std::optional<const pemrik_core::config::ClientDef*> find_app(const pemrik_core::config::Config& settings, std::string_view app) {
  for (const auto& client : settings.client)
    if (client.id == app) return &client;
  return std::nullopt;
}

// The link of a running web access for the app, with the lock of the web state held.
Answer link_of(Desktop& desktop, std::string_view app, const std::optional<std::string>& fresh_key) {
  auto web = desktop.state().web_state.lock();
  // While web access is off the answer is null, and `web_link` makes no key.
  if (!web->running) return Answer::null();
  if (fresh_key) return Answer::value(json_string(web->running->link(*fresh_key)));
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  auto client = find_app(*settings, app);
  if (!client) return Answer::error("That app was removed.");
  auto stored = desktop.state().secrets->get("web-link:" + std::string(app));
  if (!stored) return Answer::error(err(stored.error()));
  std::string key;
  // A missing key, a missing fingerprint or a mismatch all lead to a new key. That replaces the
  // saved fingerprint, so a link with the earlier key no longer matches it.
  if (*stored && (*client)->key_sha256 && pemrik_mcp::http::fingerprint(**stored) == *(*client)->key_sha256) {
    key = **stored;
  } else {
    auto made = new_web_key(desktop.state(), *drive, app);
    if (!made) return Answer::error(made.error());
    key = *made;
  }
  return Answer::value(json_string(web->running->link(key)));
}

Answer web_link(Desktop& desktop, const Arguments& args) { return link_of(desktop, args.get<std::string>("app"), std::nullopt); }

Answer reset_web_link(Desktop& desktop, const Arguments& args) {
  const auto& app = args.get<std::string>("app");
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  // The key is replaced even while web access is off; the answer is then null, and a later
  // `web_link` finds the new key in the store.
  auto key = new_web_key(desktop.state(), *drive, app);
  if (!key) return Answer::error(key.error());
  return link_of(desktop, app, *key);
}

}  // namespace

std::expected<std::string, std::string> new_web_key(const AppState& state, const pemrik_core::Drive& drive, std::string_view app) {
  const std::string key = pemrik_mcp::http::new_key();
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  // Checked before the key is stored, so an unknown app leaves no key behind.
  if (!find_app(*settings, app)) return std::unexpected("That app was removed.");
  // The key first: a fingerprint saved for a key that never reached the keychain would leave
  // the app with no working link and no key to read back.
  if (auto stored = state.secrets->set("web-link:" + std::string(app), key); !stored) return std::unexpected(err(stored.error()));
  // The app can be removed between the check above and this edit. The edit then changes nothing
  // yet succeeds, and `found` is what turns that into an error.
  bool found = false;
  auto saved = drive.edit_config([&](pemrik_core::config::Config& edited) -> pemrik_core::Status {
    auto client = std::ranges::find(edited.client, app, &pemrik_core::config::ClientDef::id);
    if (client == edited.client.end()) return {};
    found = true;
    client->key_sha256 = pemrik_mcp::http::fingerprint(key);
    return {};
  });
  if (!saved) return std::unexpected(err(saved.error()));
  if (!found) return std::unexpected("That app was removed.");
  return key;
}

void add_web_commands(Bodies& bodies) {
  bodies.add("web_status", {[](Desktop& desktop, const Arguments&) { return web_status(desktop); }});
  bodies.add("set_web_access", {set_web_access});
  bodies.add("set_ngrok_token", {set_ngrok_token});
  bodies.add("web_link", {web_link});
  bodies.add("reset_web_link", {reset_web_link});
}

}  // namespace pemrik_desktop
