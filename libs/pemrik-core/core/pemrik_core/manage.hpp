// The changes a person or an AI app makes in a drive: new folders and files, renames, moves,
// copies, moves to the Trash and copies of files picked on this computer. The desktop's file
// commands, the Ask agent's approved change actions and album creation call these; every
// change keeps the drive's side records in step and writes its activity entry.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::manage {

// Where the cached texts of an item live: its own text as a file, and the texts of what lies
// below it as a folder.
struct TextCache {
  std::filesystem::path file;
  std::filesystem::path folder;
  bool operator==(const TextCache&) const = default;
};

// The real path of an existing item that may be renamed, moved or trashed.
Result<std::filesystem::path> changeable(const Drive& drive, const VPath& path);
// The real path of a folder that may receive a new item.
Result<std::filesystem::path> destination(const Drive& drive, const VPath& folder);
// The real path of an existing item reached without passing through a symbolic link.
Result<std::filesystem::path> plain_path(const std::filesystem::path& root, const VPath& path);
// The last name; the root is refused.
Result<std::string> name_of(const VPath& path);
// The refusal for an item of this computer that lies inside the drive already.
Error refuse();
TextCache text_of(const Drive& drive, const VPath& path);

Result<VPath> new_folder(const Drive& drive, const VPath& parent, std::string_view name);
Result<VPath> create_file(const Drive& drive, const VPath& folder, std::string_view name,
                          std::string_view content);

// How an item leaves the drive folder when it is removed; a failure carries the reason.
using Removal = std::function<Status(const std::filesystem::path& real)>;
// Moves a real path to the user's freedesktop.org Trash.
Status to_trash(const std::filesystem::path& real);
// The removal step of a move to the Trash: the originals index forgets the item, then the
// removal runs; a failed removal is "Couldn't move it to the Trash: {reason}".
Status trash_with(const Drive& drive, const VPath& path, const std::filesystem::path& real,
                  const Removal& removal);
// Moves the item to the Trash and forgets its cached texts, index rows and storage modes.
Status trash(const Drive& drive, const VPath& path);
// `trash` with another way of removal.
Status trash(const Drive& drive, const VPath& path, const Removal& removal);

Result<VPath> rename(const Drive& drive, const VPath& path, std::string_view new_name);
Result<VPath> move_into(const Drive& drive, const VPath& item, const VPath& folder);
Result<VPath> copy_into(const Drive& drive, const VPath& item, const VPath& folder);
// Copies a file or folder of this computer into a drive folder.
Result<VPath> add_from_computer(const Drive& drive, const std::filesystem::path& source, const VPath& folder);
// The drive path of a real path inside the drive folder, if it is one.
std::optional<VPath> in_drive(const Drive& drive, const std::filesystem::path& real);

// Moves an item to a new drive path whose name is known to be free, with all bookkeeping.
Status relocate(const Drive& drive, const VPath& from, const VPath& to);
// Calls the visitor with every regular file at or below the path, depth first.
void for_each_file(const Drive& drive, const VPath& path, const std::function<void(const VPath&)>& visitor);


}  // namespace pemrik_core::manage
