// What the Drive copy of one account and vault keeps between runs: the changes-feed token, the
// root folder, every folder met, every copied file with its place, and the files to fetch
// again. The Drive run, the removal of copies now read live and the fuzz target use it.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gdrive {

// One file resource as Drive lists it, and as `failed` keeps it.
struct DriveFile {
  std::string id;
  std::string name;
  std::string mimeType;
  std::vector<std::string> parents;
  std::string modifiedTime;
  std::optional<std::string> size;
  bool trashed = false;

  std::optional<std::string> parent() const {
    return parents.empty() ? std::nullopt : std::optional<std::string>(parents.front());
  }
  bool operator==(const DriveFile&) const = default;
};

struct FolderInfo {
  std::string name;
  std::optional<std::string> parent;
  bool operator==(const FolderInfo&) const = default;
};

struct FileInfo {
  std::string path;      // the copy's drive path as text
  std::string modified;  // the modifiedTime the copy was made from
  std::optional<std::string> parent;
  std::string name;                // the saved name, before it was made safe
  std::vector<std::string> place;  // "Shared with me"?, folders, saved name
  std::optional<std::uint64_t> size;
  bool operator==(const FileInfo&) const = default;
};

struct DriveState {
  std::optional<std::string> page_token;
  std::optional<std::string> root_id;
  std::map<std::string, FolderInfo> folders;
  std::map<std::string, FileInfo> files;
  std::map<std::string, DriveFile> failed;
  bool folders_learned = false;
  bool operator==(const DriveState&) const = default;
};

// "sync drive {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);

// A file resource of a listing, or nothing when `id`, `name` or `mimeType` is missing, a
// member has the wrong type or one is given twice (as `gmail::parse_reply` notes it).
std::optional<DriveFile> read_drive_file(const nlohmann::json& value);

// The compact JSON text the state file holds, members in their fixed order.
std::string to_text(const DriveState& state);
// The state of a JSON text, or the reader's reason. Texts in the writer's own form take a
// quick reading; the rest, and every fault, the full reader below.
Result<DriveState> from_text(std::string_view text);
// The full reader alone, by whose rules every text reads; the fuzz target holds the quick
// reading to it.
Result<DriveState> from_text_full(std::string_view text);

// The state stored under the key (empty when none), or the damaged-state sentence.
Result<DriveState> load_drive_state(const pemrik_core::Drive& drive, std::string_view key);
Status save_drive_state(const pemrik_core::Drive& drive, std::string_view key, const DriveState& state);

}  // namespace pemrik_sync::gdrive
