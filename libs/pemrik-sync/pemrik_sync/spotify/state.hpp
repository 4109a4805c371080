// What a Spotify account's sync remembers between runs (its Spotify user, the newest play
// seen and what each playlist's document was written from), and which Spotify user a folder
// of a vault's "spotify" folder belongs to, so that a newly connected account reuses the
// folder an export of the same user filled. The Spotify session, the connect step and the
// move of an account to another vault call these.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::spotify {

struct PlaylistInfo {
  std::string snapshot;
  std::string path;
  bool operator==(const PlaylistInfo&) const = default;
};

struct SpotifyState {
  std::string user_id;
  std::int64_t last_played = 0;
  std::map<std::string, PlaylistInfo> playlists;
  bool operator==(const SpotifyState&) const = default;
};

// "sync spotify {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);

std::expected<SpotifyState, std::string> read_state(std::string_view text);
std::string write_state(const SpotifyState& state);
Result<SpotifyState> load_state(const pemrik_core::Drive& drive, std::string_view key);
Status save_state(const pemrik_core::Drive& drive, std::string_view key, const SpotifyState& state);

// The Spotify user a folder /{vault}/spotify/{account} belongs to: the import side's record,
// else the older per-vault record, else the account's own state.
Result<std::optional<std::string>> folder_user(const pemrik_core::Drive& drive, std::string_view vault,
                                               std::string_view account);
// A folder of the vault's "spotify" folder that a newly connected user should sync into.
Result<std::optional<std::string>> export_folder(const pemrik_core::Drive& drive,
                                                 const pemrik_core::config::Config& settings, std::string_view vault,
                                                 std::string_view user);
// The account of a Spotify connection of the vault that already belongs to the user.
Result<std::optional<std::string>> known_account(const pemrik_core::Drive& drive,
                                                 const pemrik_core::config::Config& settings, std::string_view vault,
                                                 std::string_view user);
// The name, or "{name} ({user})" when the name would mix two Spotify users.
Result<std::string> unused_account(const pemrik_core::Drive& drive, const pemrik_core::config::Config& settings,
                                   std::string_view vault, std::string_view name, std::string_view user);
// Records the user of an account and of its folder.
Status remember_user(const pemrik_core::Drive& drive, std::string_view vault, std::string_view account,
                     std::string_view user);

}  // namespace pemrik_sync::spotify
