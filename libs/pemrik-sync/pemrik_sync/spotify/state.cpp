/*
 * Reads and writes the JSON record of one Spotify account, and settles which folder and account
 * name a Spotify user gets. Records are stored as text under a key of vault and account. A key
 * with nothing stored reads as an empty record, while a text that does not read is an error. The
 * lookups compare user ids: export_folder and unused_account go through folder_user, known_account
 * reads the connections' own records, and remember_user writes what they find later. No state is
 * held in memory, so every call goes back to the drive.
 */
#include "pemrik_sync/spotify/state.hpp"

#include "pemrik_sync/record_reader.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/ingest/spotify.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace pemrik_sync::spotify {
namespace {

using nlohmann::json;

// The folder key of an account: its name made safe at 150 bytes, lower-cased.
std::string folder_key(std::string_view account) {
  // The 150-byte limit applies before lower-casing. The older record and the list of folders in
  // use are both matched in this form, so a change here would make existing folders look unowned
  // or free.
  return pemrik_core::unicode::lower(pemrik_core::naming::sanitize(account, 150));
}

// The older per-vault record of folder users, only ever read.
Result<std::map<std::string, std::string>> older_folder_users(const pemrik_core::Drive& drive, std::string_view vault) {
  const std::string key = fmt::format("sync spotify folders {}", vault);
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  std::map<std::string, std::string> users;
  // No record gives an empty map, so folder_user goes on to its next source.
  if (!*text) return users;
  auto value = record::parse(**text);
  if (!value) return fail(state::damaged(key, value.error()));
  if (auto ok = record::object(*value, "FolderUsers"); !ok) return fail(state::damaged(key, ok.error()));
  if (auto ok = record::texts(*value, "users", users); !ok) return fail(state::damaged(key, ok.error()));
  return users;
}

}  // namespace

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync spotify {} {}", vault, account);
}

// The error is the bare reason, because the key is not known here; load_state adds it. A missing
// "playlists" leaves the map empty, but one that is there and is not an object, null included, is
// refused.
std::expected<SpotifyState, std::string> read_state(std::string_view text) {
  auto value = record::parse(text);
  if (!value) return std::unexpected(value.error());
  SpotifyState state;
  if (auto ok = record::object(*value, "SpotifyState"); !ok) return std::unexpected(ok.error());
  if (auto ok = record::text(*value, "user_id", state.user_id, false); !ok) return std::unexpected(ok.error());
  if (auto ok = record::integer(*value, "last_played", state.last_played); !ok) return std::unexpected(ok.error());
  if (const auto found = value->find("playlists"); found != value->end()) {
    if (!found->is_object()) return std::unexpected(record::invalid_type(*found, "a map"));
    for (const auto& [id, entry] : found->items()) {
      PlaylistInfo info;
      if (auto ok = record::object(entry, "PlaylistInfo"); !ok) return std::unexpected(ok.error());
      if (auto ok = record::text(entry, "snapshot", info.snapshot, true); !ok) return std::unexpected(ok.error());
      if (auto ok = record::text(entry, "path", info.path, true); !ok) return std::unexpected(ok.error());
      state.playlists[id] = std::move(info);
    }
  }
  return state;
}

// Members keep the order they are set in and the playlists come sorted by id from the map, so
// equal states give the same text. With the replace handler, bytes that aren't UTF-8 become
// replacement characters; by default dump would throw.
std::string write_state(const SpotifyState& state) {
  nlohmann::ordered_json playlists = nlohmann::ordered_json::object();
  for (const auto& [id, info] : state.playlists) {
    nlohmann::ordered_json entry;
    entry["snapshot"] = info.snapshot;
    entry["path"] = info.path;
    playlists[id] = std::move(entry);
  }
  nlohmann::ordered_json out;
  out["user_id"] = state.user_id;
  out["last_played"] = state.last_played;
  out["playlists"] = std::move(playlists);
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<SpotifyState> load_state(const pemrik_core::Drive& drive, std::string_view key) {
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return SpotifyState{};
  auto read = read_state(**text);
  if (!read) return fail(state::damaged(key, read.error()));
  return std::move(*read);
}

Status save_state(const pemrik_core::Drive& drive, std::string_view key, const SpotifyState& state) {
  return state::save_text(drive, key, write_state(state));
}

// The first source that names a user wins. A source that fails ends the lookup with its error, so
// a damaged record is never taken for a folder without an owner.
Result<std::optional<std::string>> folder_user(const pemrik_core::Drive& drive, std::string_view vault,
                                               std::string_view account) {
  auto imported = pemrik_core::ingest::spotify::folder_user(drive, vault, account);
  if (!imported) return fail(error::Drive{imported.error()});
  if (*imported) return *imported;
  auto older = older_folder_users(drive, vault);
  if (!older) return fail(older.error());
  if (const auto found = older->find(folder_key(account)); found != older->end()) {
    return std::optional<std::string>(found->second);
  }
  auto own = load_state(drive, state_key(vault, account));
  if (!own) return fail(own.error());
  // An empty user_id means the user is not known, and is returned as absent so that callers can't
  // mistake it for an owner.
  if (!own->user_id.empty()) return std::optional<std::string>(own->user_id);
  return std::optional<std::string>();
}

Result<std::optional<std::string>> export_folder(const pemrik_core::Drive& drive,
                                                 const pemrik_core::config::Config& settings, std::string_view vault,
                                                 std::string_view user) {
  auto folder = pemrik_core::vpath::join(pemrik_core::VPath(), vault);
  if (!folder) return fail(error::Drive{folder.error()});
  auto spotify = pemrik_core::vpath::join(*folder, "spotify");
  if (!spotify) return fail(error::Drive{spotify.error()});
  // Folders of the vault's connected accounts are left out, so that a new connection is not
  // pointed at a folder another one already fills.
  std::vector<std::string> in_use;
  for (const auto& connection : settings.connection) {
    if (connection.provider == "spotify" && connection.vault == vault) in_use.push_back(folder_key(connection.account));
  }
  std::vector<std::string> candidates;
  std::error_code failed;
  // With an error code the iterator does not throw. A "spotify" folder that does not exist sets
  // `failed`, the loop is skipped and the result is absent.
  for (std::filesystem::directory_iterator entries(drive.os_path(*spotify), failed), end; !failed && entries != end;
       entries.increment(failed)) {
    const std::string name = entries->path().filename().string();
    std::error_code kind_failed;
    // is_directory follows links, so a link to a folder passes it and needs the second test.
    if (!entries->is_directory(kind_failed) || entries->is_symlink(kind_failed)) continue;
    if (!pemrik_core::unicode::is_valid_utf8(name) || name.starts_with('.')) continue;
    if (std::find(in_use.begin(), in_use.end(), pemrik_core::unicode::lower(name)) != in_use.end()) continue;
    candidates.push_back(name);
  }
  // Directory order is unspecified; sorting makes the choice repeatable when several folders
  // belong to the user.
  std::sort(candidates.begin(), candidates.end());
  std::size_t ownerless = 0;
  for (const auto& candidate : candidates) {
    auto owner = folder_user(drive, vault, candidate);
    if (!owner) return fail(owner.error());
    if (*owner && **owner == user) return std::optional<std::string>(candidate);
    if (!*owner) ++ownerless;
  }
  // A single free folder without a known owner is taken as the user's. With "ann" alone and no
  // owner, "ann" is returned; with "ann" and "ben" both ownerless, or "ann" owned by another user,
  // nothing is.
  if (candidates.size() == 1 && ownerless == 1) return std::optional<std::string>(candidates.front());
  return std::optional<std::string>();
}

Result<std::optional<std::string>> known_account(const pemrik_core::Drive& drive,
                                                 const pemrik_core::config::Config& settings, std::string_view vault,
                                                 std::string_view user) {
  // A connection whose user is not known has an empty user_id too, so an empty user would match
  // it.
  if (user.empty()) return std::optional<std::string>();
  for (const auto& connection : settings.connection) {
    if (connection.provider != "spotify" || connection.vault != vault) continue;
    auto stored = load_state(drive, state_key(connection.vault, connection.account));
    if (!stored) return fail(stored.error());
    if (stored->user_id == user) return std::optional<std::string>(connection.account);
  }
  return std::optional<std::string>();
}

Result<std::string> unused_account(const pemrik_core::Drive& drive, const pemrik_core::config::Config& settings,
                                   std::string_view vault, std::string_view name, std::string_view user) {
  // Without a user there is nothing to compare, so the name stays as it is.
  if (user.empty()) return std::string(name);
  bool clash = false;
  auto owner = folder_user(drive, vault, name);
  if (!owner) return fail(owner.error());
  // A folder with no known owner is no clash.
  if (*owner && **owner != user) clash = true;
  // Connections of every vault count here, not only those of `vault`. One whose state has no user
  // yet clashes as well, since its empty id differs from `user`.
  for (const auto& connection : settings.connection) {
    if (clash) break;
    if (connection.provider != "spotify" || !pemrik_core::unicode::ascii_iequal(connection.account, name)) continue;
    auto stored = load_state(drive, state_key(connection.vault, connection.account));
    if (!stored) return fail(stored.error());
    if (stored->user_id != user) clash = true;
  }
  // If "ann" belongs to user "u1", user "u2" gets "ann (u2)", while "u1" keeps "ann".
  if (clash) return fmt::format("{} ({})", name, user);
  return std::string(name);
}

Status remember_user(const pemrik_core::Drive& drive, std::string_view vault, std::string_view account,
                     std::string_view user) {
  const std::string key = state_key(vault, account);
  auto stored = load_state(drive, key);
  if (!stored) return fail(stored.error());
  // The record is loaded and changed rather than built anew, which keeps last_played and the
  // playlists. An unchanged user costs no write.
  if (stored->user_id != user) {
    stored->user_id = std::string(user);
    if (auto saved = save_state(drive, key, *stored); !saved) return fail(saved.error());
  }
  // Written even when the state already had the user, so calling again after a failure here
  // completes the pair. folder_user asks this record first.
  if (auto remembered = pemrik_core::ingest::spotify::remember_folder_user(drive, vault, account, user, true);
      !remembered) {
    return fail(error::Drive{remembered.error()});
  }
  return {};
}

}  // namespace pemrik_sync::spotify
