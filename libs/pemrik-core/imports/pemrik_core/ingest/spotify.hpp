// Spotify in the drive, whichever road the data came by: the personal-data export that
// Spotify e-mails (the connector "spotify" runs `import`) and the Spotify sync, which builds
// the same values from the web interface and files them through the lines, keys, documents
// and folder-users state below, so both write one library.md and a play is listed once.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}
namespace pemrik_core::filing::doc {
struct Doc;
}

namespace pemrik_core::ingest::spotify {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// An RFC 3339 time (a bracketed zone name after it dropped), else "YYYY-MM-DD HH:MM" as UTC.
std::optional<std::chrono::sys_seconds> parse_time(std::string_view text);

// One play of a streaming history.
struct Play {
  std::chrono::sys_seconds at;
  std::string title;
  std::optional<std::string> artist;
  std::string line;
  std::uint64_t played_ms = 0;
  bool extended = false;  // the record had "ts": the extended history, to the second
};

// The plays of one streaming-history file's top-level value; user names the records carry
// are added to `users`. Records without a readable time or a title are passed over.
std::vector<Play> plays_in(const nlohmann::json& history, std::set<std::string>& users);

// "**title** — artist · album (podcast) (m:ss) · skipped", the parts present.
std::string play_text(std::string_view title, std::optional<std::string_view> artist,
                      std::optional<std::string_view> album, std::string_view suffix, std::uint64_t played_ms,
                      bool skipped);
// "{minute since 1970}|{title}|{artist}".
std::string play_key(std::chrono::sys_seconds at, std::string_view title, std::optional<std::string_view> artist);
// The key prefixes under which the same play may already stand: its own minute, and for
// plays over two minutes the minutes before and after.
std::vector<ledger::TimedPrefix> same_play(std::chrono::sys_seconds at, std::string_view title,
                                           std::uint64_t played_ms);
// "- **name** — second · third", the later parts when not empty.
std::string entry(std::string_view name, std::string_view second, std::string_view third);

// Writes the plays ledger into "listening" in the account folder.
Status write_plays(const Drive& drive, const VPath& account_folder, ledger::Ledger plays, filing::Report& report);

// The saved library (songs, albums, artists, podcasts, episodes) as one document.
filing::doc::Doc library_doc(const nlohmann::json& library);
// One playlist with its songs, episodes and local files.
filing::doc::Doc playlist_doc(std::string_view name, const nlohmann::json& playlist);

// Which Spotify user each account folder of a vault belongs to, by folder key (the folder
// name made safe at 150 bytes, lower-cased).
using FolderUsers = std::map<std::string, std::string>;

// ".pemrik/state/spotify users {vault}.json" below the drive's root.
std::filesystem::path folder_users_file(const std::filesystem::path& root, std::string_view vault);
Result<FolderUsers> folder_users(const Drive& drive, std::string_view vault);
Result<std::optional<std::string>> folder_user(const Drive& drive, std::string_view vault, std::string_view account);
// Links the account folder to the user when it has none, or, with `replace`, when it has
// another. The file is changed under a lock, so an import and a sync at once lose nothing.
Status remember_folder_user(const Drive& drive, std::string_view vault, std::string_view account,
                            std::string_view user, bool replace);

// The names of the folders directly inside "/{vault}/spotify" on disk.
std::vector<std::string> account_folders(const Drive& drive, std::string_view vault);

}  // namespace pemrik_core::ingest::spotify
