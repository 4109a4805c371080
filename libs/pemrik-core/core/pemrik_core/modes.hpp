// Storage modes: the user marks a folder or file of the drive "active", "archive" (searched
// only when asked) or "excluded" (hidden from every AI app). The access rules ask for a path's
// mode on almost every check, so the settings in `.pemrik/modes.json` are cached per process
// and re-read only when the file changed. The Storage screen and the file changes set them.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::modes {

enum class Mode { Active, Archive, Excluded };

std::string_view to_string(Mode mode);
// "active", "archive" or "excluded"; anything else is refused.
std::optional<Mode> mode_from(std::string_view word);

using Settings = std::vector<std::pair<VPath, Mode>>;
using SharedSettings = std::shared_ptr<const Settings>;

// The settings as the file holds them now (shared, read only).
Result<SharedSettings> load(const Drive& drive);
// Writes the settings whole; callers changing them hold the writer lock (see `set`).
Status save(const Drive& drive, Settings settings);
// The file's stamp (modification time, size, inode), absent when it does not exist.
Result<std::optional<files::Stamp>> stamp(const std::filesystem::path& file);

// The mode of the nearest setting at or above the path (names folded), "active" with none.
Mode effective(const Settings& settings, const VPath& path);

// Sets the mode of a path as it is spelled on disk (or by its live mount), clearing the
// settings below it, and records the change in the activity log.
Status set(const Drive& drive, const VPath& path, Mode mode);
Result<Mode> mode_of(const Drive& drive, const VPath& path);
Result<std::vector<VPath>> settings_below(const Drive& drive, const VPath& path);
// Drops the settings at and below a path that went to the Trash.
Status forget(const Drive& drive, const VPath& path);
// Keeps the settings with an item that `move` renames or moves from `from` to `to`.
Status relocate(const Drive& drive, const VPath& from, const VPath& to, const std::function<Status()>& move);

}  // namespace pemrik_core::modes
