// The sync state files in the drive's `.pemrik/state` folder: one small JSON file per state
// key for each incremental sync (sync tokens, item-to-file maps) and for each account's pause
// flag; the syncs, the pause commands and the move of an account to another vault read and
// write them here. The tools a move uses to carry a history's states along are in
// history_state.hpp.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::state {

// The key with every character other than ASCII letters, digits, "-", ".", "@" and "_" made "_".
std::string readable(std::string_view key);
// The first 8 bytes of the key's SHA-256 as 16 lower-case hexadecimal digits.
std::string fingerprint(std::string_view key);
// "{readable, first 80 characters}-{fingerprint}.json" in the state folder.
std::filesystem::path state_file(const pemrik_core::Drive& drive, std::string_view key);
// The layout of earlier versions, "{readable}.json": still read, removed on the next save.
std::filesystem::path old_state_file(const pemrik_core::Drive& drive, std::string_view key);

// The stored text of a key: the current file, else the old-layout file; absent when neither
// exists. A file that can't be read, or isn't UTF-8, is an `Io` error.
Result<std::optional<std::string>> load_text(const pemrik_core::Drive& drive, std::string_view key);
// Writes the text as the key's state through a whole-file write, then removes the old-layout
// file. Refused with `Closed` when the drive was locked or unplugged.
Status save_text(const pemrik_core::Drive& drive, std::string_view key, std::string_view text);
// The sentence of a state whose text does not read.
Error damaged(std::string_view key, std::string_view reader_message);

// "paused {service}:{account}", lower-cased as a whole.
std::string pause_key(std::string_view service, std::string_view account);
// Whether the account is paused; a flag that can't be read counts as not paused.
bool paused(const pemrik_core::Drive& drive, std::string_view service, std::string_view account);
// The flag as stored: false when never set; a damaged flag is an error.
Result<bool> load_flag(const pemrik_core::Drive& drive, std::string_view key);
Status save_flag(const pemrik_core::Drive& drive, std::string_view key, bool value);

// Old folder and new folder, as drive paths in text form ("/personal/gmail/ann").
using FolderPairs = std::vector<std::pair<std::string, std::string>>;

// The path moved along with the first pair whose old folder is the path or lies above it.
std::string rebased_path(std::string_view path, const FolderPairs& pairs);
// `rebased_path` of every string anywhere in the JSON text of the state `key`; the compact
// JSON of the result with its members in the order they came, or `damaged` when the text
// is not JSON.
Result<std::string> rebase_state(std::string_view key, std::string_view json_text, const FolderPairs& pairs);

}  // namespace pemrik_sync::state
