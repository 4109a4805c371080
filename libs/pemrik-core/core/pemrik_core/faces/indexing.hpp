// Face indexing: each photo's row and one row per face found, written once per content and
// skipped while nothing changed; the whole drive brought up to date by `catch_up`. Imports and
// the drive tools' copy index single drive photos, the linked folders' scan linked ones, and
// the desktop runs the catch-up, sending its progress to the window as "faces-progress".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pemrik_core::faces {

struct Progress {
  std::string phase;  // "download", "index" or "done"
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Progress&) const = default;
};
// {"phase","completed","total","bytes"} in that order.
std::string to_json(const Progress& progress);

// The change stamp of a file read in place, as the whole-computer index keeps it
// (`in_place::stamp`); none when it can't be read.
std::optional<std::string> stamp(const std::filesystem::path& file);

// One photo: true when the face index changed for it.
Result<bool> index(const Drive& drive, const VPath& path, bool linked);
// One photo of a linked or whole-computer folder, read at `file`.
Result<bool> index_linked(const Drive& drive, const VPath& path, const std::filesystem::path& file);
// Every photo of the drive and the linked folders, newest first, then the rows of photos gone.
Status catch_up(const Drive& drive, const std::function<void(const Progress&)>& progress);

}  // namespace pemrik_core::faces
