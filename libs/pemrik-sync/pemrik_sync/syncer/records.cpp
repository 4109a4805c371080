// The connection records: remembering, disconnecting and moving an account, the folders its
// parts write into, and switching parts between copied and read live. Every settings change
// goes through the drive's locked edit, read afresh.
#include "pemrik_sync/syncer.hpp"

#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/history_state.hpp"
#include "pemrik_sync/live_http.hpp"
#include "pemrik_sync/resolve.hpp"
#include "pemrik_sync/settings_change.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace pemrik_sync {
namespace {

using pemrik_core::config::Config;
using pemrik_core::config::Connection;
using namespace std::chrono_literals;

// account_folders goes through all of these for a Google account, whichever parts the connection
// syncs.
constexpr std::array<std::string_view, 5> kGoogleParts = {"gmail", "drive", "calendar", "contacts", "youtube"};
// Stands between the fields of a calendar's history key, so spaces in a folder's name can't be
// taken for a field boundary.
constexpr char kUnitSeparator = '\x1f';

// Accounts are matched with same_account rather than by plain equality, and every matching entry
// goes, so duplicates don't survive. The same account name under another provider is kept.
void remove_entries(Config& settings, std::string_view provider, std::string_view account) {
  std::erase_if(settings.connection, [&](const Connection& entry) {
    return entry.provider == provider && pemrik_core::config::same_account(entry.account, account);
  });
}

// The import states an account's provider keeps, and the kind of history each item has.
struct ImportState {
  std::string key_format;  // "{vault}" and "{account}" filled in
  std::string_view history;  // empty: none
};

// Tells move_vault which item states to carry over besides the per-service sync states. A provider
// with no entry here, such as spotify, gets an empty list and the import loop does nothing.
std::vector<ImportState> import_states(std::string_view provider) {
  if (provider == "google") {
    // The mail filer's state of the Gmail copies moves too: without it moved copies are
    // never found again by the next Gmail sync or the removal of copies read live.
    return {{"contacts {vault} {account}", ""}, {"gmail {vault} {account}", ""}};
  }
  if (provider == "github") return {{"github {vault} {account} issues", ""}};
  if (provider == "telegram") return {{"telegram {vault} {account}", "chat"}};
  if (provider == "whatsapp") return {{"whatsapp {vault} {account}", "chat"}};
  if (provider == "linkedin") return {{"linkedin {vault} {account} messages", "conversation"}};
  return {};
}

// The format is chosen at run time, so fmt can't check it while compiling. Filled with vault Home
// and account ann, the GitHub format gives "github Home ann issues".
std::string state_key(std::string_view format, std::string_view vault, std::string_view account) {
  return fmt::format(fmt::runtime(format), fmt::arg("vault", vault), fmt::arg("account", account));
}

Error closed() { return pemrik_core::Error(pemrik_core::error::Closed{}); }

}  // namespace

// Replaces the account's record rather than adding a second one, so connecting again in the same
// vault is allowed. Connecting also lifts an earlier pause.
Result<Connection> Syncer::remember(Connection connection) const {
  auto changed = change_settings(drive(), [&](Config& settings) -> Status {
    // Checked inside the locked edit even if the caller has looked already, since the settings may
    // have changed in between.
    if (const auto* existing = settings.connection_for(connection.provider, connection.account);
        existing && existing->vault != connection.vault) {
      return fail(error::Service{fmt::format(
          "This account is already connected in {}. Use Move to vault in Connections to move its data first.",
          existing->vault)});
    }
    remove_entries(settings, connection.provider, connection.account);
    // Copied, not moved: the key and the returned value below still need the connection.
    settings.connection.push_back(connection);
    return {};
  });
  if (!changed) return fail(changed.error());
  // Has to follow the settings change, because set_paused looks the name up in the saved settings.
  // If it fails, the connection is already recorded although an error is returned.
  if (auto unpaused = set_paused(connection.key(), false); !unpaused) return fail(unpaused.error());
  return connection;
}

// The Telegram session is ended first, while its secret can still be read; then the settings entry
// goes and the secret last. If the settings can't be changed, the secret stays with the entry and
// the disconnect can be asked for again.
Status Syncer::disconnect(std::string_view name, std::string* notice) const {
  auto found = connection(name);
  if (!found) return fail(found.error());
  const std::string key = pemrik_secrets::secret_key(found->provider, found->account);
  if (found->provider == "telegram") {
    // A missing app, a missing session or a failing store mean no sign-out, and no error.
    std::optional<pemrik_core::config::TelegramApp> app;
    if (auto settings = read_settings(drive())) {
      if (auto configured = telegram_app(*settings)) app = *configured;
    }
    auto session = secrets().get(key);
    const auto telegram = services::telegram();
    if (app && session && *session && telegram.sign_out) {
      // The sign-out gets 10 seconds, then it is asked to stop; whatever it comes to, the
      // disconnect goes on.
      std::stop_source give_up;
      // Declared after give_up so that it is destroyed first: its destructor asks the thread to
      // stop and joins it, and only then does give_up go away. In the other order the thread could
      // use a dead stop source.
      std::jthread watchdog([&give_up](std::stop_token finished) {
        google::sleep_for(10s, finished);
        // When the sign-out ends in time, the jthread's destructor has set finished, and no stop
        // is requested.
        if (!finished.stop_requested()) give_up.request_stop();
      });
      auto out = telegram.sign_out(*app, **session, give_up.get_token());
      // notice may be null; the failed sign-out is then passed over in silence, and in neither
      // case does it fail the disconnect.
      if (!out && notice) {
        const std::string reason =
            out.error().is<error::Stopped>() ? std::string("Telegram didn't answer in 10 seconds") : out.error().message();
        *notice = fmt::format(
            "Disconnected, but Telegram didn't confirm the sign-out ({}) \u2014 end Pemrik's session in Telegram's "
            "list of devices (Settings \u2192 Devices)",
            reason);
      }
    }
    // The session's folder goes whether or not the sign-out ran.
    if (session && *session && telegram.forget) telegram.forget(**session);
  }
  auto changed = change_settings(drive(), [&](Config& settings) -> Status {
    remove_entries(settings, found->provider, found->account);
    return {};
  });
  if (!changed) return changed;
  // sync_whatsapp reads a folder on this Mac and takes no stored secret, so the secret store is
  // left alone.
  if (found->provider == "whatsapp") return {};
  return secrets().remove(key);
}

// A Google account gives five folders, one for each part, even for parts it doesn't sync; another
// provider gives one, named after the provider. The first folder that can't be worked out fails
// the whole call.
Result<std::vector<pemrik_core::VPath>> Syncer::account_folders(std::string_view name) const {
  auto found = connection(name);
  if (!found) return fail(found.error());
  std::vector<std::string_view> parts;
  if (found->provider == "google") {
    parts.assign(kGoogleParts.begin(), kGoogleParts.end());
  } else {
    parts.push_back(found->provider);
  }
  std::vector<pemrik_core::VPath> folders;
  for (const auto part : parts) {
    auto folder = pemrik_core::filing::source_folder(drive(), found->vault, part, found->account);
    if (!folder) return fail(folder.error());
    folders.push_back(std::move(*folder));
  }
  return folders;
}

// Writes the account's states again under keys of the new vault, with their paths changed, and
// switches the connection's entry last. A failure on the way therefore leaves the connection in
// its old vault, with the states under the old keys still there. The folders themselves are not
// moved here.
Status Syncer::move_vault(std::string_view name, std::string_view vault) const {
  auto found = connection(name);
  if (!found) return fail(found.error());
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (!settings->vault_for(vault)) return fail(pemrik_core::Error(pemrik_core::error::UnknownVault{std::string(vault)}));
  // The vault's name becomes part of the paths built below, so one that can't be joined to a path
  // is turned down before anything is written.
  if (auto joined = pemrik_core::vpath::join(pemrik_core::VPath{}, vault); !joined) return fail(joined.error());
  const std::string& old_vault = found->vault;
  const std::string& account = found->account;
  // With equal vaults the old and new keys would be the same, so there is nothing to do.
  if (vault == old_vault) return {};

  auto folders = account_folders(name);
  if (!folders) return fail(folders.error());
  state::FolderPairs pairs;
  for (const auto& folder : *folders) {
    const auto& names = folder.names();
    // The service and account names are taken from the existing folder, since the folder's name
    // need not equal the account. With a move to Work, /Home/gmail/ann is paired with
    // /Work/gmail/ann.
    pairs.emplace_back(folder.str(), fmt::format("/{}/{}/{}", vault, names.at(1), names.at(2)));
  }

  // Each part's sync state, its paths moved along.
  for (const auto& folder : *folders) {
    const std::string& service = folder.names().at(1);
    const std::string old_key = fmt::format("sync {} {} {}", service, old_vault, account);
    auto text = state::load_text(drive(), old_key);
    if (!text) return fail(text.error());
    // A part with no saved state has nothing to carry over. This is the usual way out for Google
    // parts that aren't synced, as the folders cover all five.
    if (!*text) continue;
    // Every pair is passed, not just this service's own, so a path into another of the account's
    // folders can be changed too.
    auto moved = state::rebase_state(old_key, **text, pairs);
    if (!moved) return fail(moved.error());
    if (!drive().is_open()) return fail(closed());
    if (auto saved = state::save_text(drive(), fmt::format("sync {} {} {}", service, vault, account), *moved); !saved) {
      return saved;
    }
  }

  // The import states, and the history of every chat or conversation in them.
  for (const auto& import : import_states(found->provider)) {
    const std::string old_key = state_key(import.key_format, old_vault, account);
    const std::string new_key = state_key(import.key_format, vault, account);
    auto old_state = pemrik_core::state::SourceState::load(drive(), old_key);
    if (!old_state) return fail(old_state.error());
    pemrik_core::state::SourceState moved;
    for (const auto& [item, where] : old_state->items) {
      // Works on a copy, so the state loaded from the old key keeps its paths.
      auto entry = where;
      entry.path = state::rebased_path(entry.path, pairs);
      moved.items.emplace(item, std::move(entry));
      if (!import.history.empty()) {
        // A history's key is the state's key followed by the item: for item 42, "telegram Home ann
        // 42" is copied to "telegram Work ann 42".
        if (auto copied = state::copy_history_state(drive(), old_key + " " + item, new_key + " " + item, import.history);
            !copied) {
          return copied;
        }
      }
    }
    // Saved after the loop, so a state found under the new key has the histories of its items in
    // place.
    if (auto saved = moved.save(drive(), new_key); !saved) return fail(saved.error());
  }

  // Calendar histories are not listed in import_states, because their keys depend on folder names
  // that only the calendar's sync state holds. The state is read under the old key, which the loop
  // above left in place.
  if (found->provider == "google") {
    const std::string key = fmt::format("sync calendar {} {}", old_vault, account);
    auto text = state::load_text(drive(), key);
    if (!text) return fail(text.error());
    if (*text) {
      // The last argument makes bad JSON come back as a discarded value instead of throwing. Going
      // on without the folder names would leave the histories behind, so the move fails.
      const auto calendar = nlohmann::json::parse(**text, nullptr, false);
      if (calendar.is_discarded()) return fail(state::damaged(key, "not JSON"));
      // For a value that isn't an object, end() stands in for "not found", so the test below
      // covers both cases.
      const auto calendars = calendar.is_object() ? calendar.find("calendars") : calendar.end();
      if (calendars != calendar.end() && calendars->is_object()) {
        for (const auto& entry : *calendars) {
          if (!entry.is_object() || !entry.contains("folder") || !entry["folder"].is_string()) continue;
          const auto& folder = entry["folder"].get_ref<const std::string&>();
          // With a bar for the separator, the calendar folder Work in vault Home gives
          // calendar|Home|ann|Work. Only the vault differs between the old and the new key.
          auto history = [&](std::string_view in_vault) {
            return fmt::format("calendar{0}{1}{0}{2}{0}{3}", kUnitSeparator, in_vault, account, folder);
          };
          if (auto copied = state::copy_history_state(drive(), history(old_vault), history(vault), "ledger"); !copied) {
            return copied;
          }
        }
      }
    }
  }

  if (found->provider == "spotify") {
    if (auto copied = state::copy_history_state(drive(), fmt::format("spotify {} {} plays", old_vault, account),
                                                fmt::format("spotify {} {} plays", vault, account), "ledger");
        !copied) {
      return copied;
    }
    // Uses the new vault's key, under which the loop over the folders has already saved the state,
    // so this block has to stay after that loop.
    const std::string key = fmt::format("sync spotify {} {}", vault, account);
    auto text = state::load_text(drive(), key);
    if (!text) return fail(text.error());
    if (*text) {
      const auto spotify_state = nlohmann::json::parse(**text, nullptr, false);
      // Unlike the calendar's state, one that doesn't parse is passed over: a discarded value is
      // not an object.
      if (spotify_state.is_object() && spotify_state.contains("user_id") && spotify_state["user_id"].is_string()) {
        const auto spotify = services::spotify();
        if (!spotify.remember_user) return fail(services::not_built("Spotify"));
        if (auto remembered =
                spotify.remember_user(drive(), vault, account, spotify_state["user_id"].get<std::string>());
            !remembered) {
          return remembered;
        }
      }
    }
  }

  return change_settings(drive(), [&](Config& fresh) -> Status {
    // The entry is looked up again in the fresh settings. If the account was disconnected in the
    // meantime, nothing is changed and the move still succeeds.
    if (auto* entry = fresh.connection_for_mut(found->provider, account)) entry->vault = std::string(vault);
    return {};
  });
}

// parts is the complete new list of live parts, not an addition: an empty one turns every part
// back to being copied. One part that can't be accepted refuses the whole change, and the settings
// stay as they were.
Result<Connection> Syncer::set_live(std::string_view name, const std::vector<std::string>& parts,
                                    std::optional<std::uint32_t> recent_days, bool remove_copy,
                                    std::stop_token stop) const {
  // The new live parts are saved before any copy is removed: a removal that fails halfway
  // then leaves the parts read live, never mail dropped from Gmail's state yet not read live.
  Connection updated;
  Config settings;
  auto changed = change_settings(drive(), [&](Config& fresh) -> Status {
    // Resolved inside the locked edit, so the parts are checked against the services the
    // connection has at that moment.
    auto found = resolve_one(fresh, name);
    if (!found) return fail(found.error());
    std::vector<std::string> live;
    for (const auto& part : parts) {
      const bool synced = std::find(found->services.begin(), found->services.end(), part) != found->services.end();
      // A part must both be readable live and belong to the connection. For one that syncs gmail
      // and calendar, asking for calendar is refused with "only gmail".
      if (!can_read_live(part) || !synced) {
        std::vector<std::string> offered;
        for (const auto& service : found->services) {
          if (can_read_live(service)) offered.push_back(service);
        }
        return fail(pemrik_core::Error(pemrik_core::error::Config{
            fmt::format("{} can't read {} live \u2014 only {}", found->key(), pemrik_core::error::quote(part),
                        offered.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(offered, ", ")))}));
      }
      // Repeats are dropped while the order is kept: gmail, drive, gmail becomes gmail, drive.
      if (std::find(live.begin(), live.end(), part) == live.end()) live.push_back(part);
    }
    auto* entry = fresh.connection_for_mut(found->provider, found->account);
    if (!entry) return fail(error::NotConnected{std::string(name)});
    const bool gmail = std::find(live.begin(), live.end(), "gmail") != live.end();
    // The window belongs to live Gmail alone. If 30 is stored, a call without a value keeps 30 and
    // a call with 0 sets 0; when Gmail isn't among the live parts, the value is cleared.
    entry->recent_days = gmail ? std::optional<std::uint32_t>(recent_days.value_or(entry->recent_days.value_or(0)))
                               : std::nullopt;
    entry->live = std::move(live);
    // Both copies are taken after the entry is changed, so the removal below works with the new
    // live parts and window.
    updated = *entry;
    settings = fresh;
    return {};
  });
  if (!changed) return fail(changed.error());
  Status removed;
  if (remove_copy) removed = remove_live_copies(settings, updated, stop);
  // Comes before the check of removed on purpose: the new live parts are already saved, so the
  // cache has to go even when removing copies failed.
  pemrik_core::live::clear_cache();
  if (!removed) return fail(removed.error());
  return updated;
}

// Google's gmail and drive are the only parts whose copies are removed here; for anything else the
// call succeeds without opening a client. Gmail goes first, and if it fails Drive's copies are not
// touched.
Status Syncer::remove_live_copies(const Config& settings, const Connection& connection, std::stop_token stop) const {
  const bool gmail = std::find(connection.live.begin(), connection.live.end(), "gmail") != connection.live.end();
  const bool drive_live = std::find(connection.live.begin(), connection.live.end(), "drive") != connection.live.end();
  if (connection.provider != "google" || (!gmail && !drive_live)) return {};
  // Over the live sources' client: the copies removed are those now read through it.
  auto made = google::account_client(settings, endpoints(), secrets(), connection.account, live::http(), stop);
  if (!made) return fail(made.error());
  const google::Google& client = *made;
  const auto parts = services::google_parts();
  if (gmail) {
    if (!parts.remove_gmail_copies) return fail(services::not_built("Gmail"));
    // The window sets the limit handed to the Gmail removal as before; an unset window counts as
    // 0.
    const auto before = services::window_start(connection.recent_days.value_or(0));
    if (auto done = parts.remove_gmail_copies(client, drive(), connection.vault, connection.account, before); !done) {
      return done;
    }
  }
  if (drive_live) {
    if (!parts.remove_drive_copies) return fail(services::not_built("Google Drive"));
    return parts.remove_drive_copies(client, drive(), connection.vault, connection.account);
  }
  return {};
}

}  // namespace pemrik_sync
