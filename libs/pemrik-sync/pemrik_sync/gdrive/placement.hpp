// Where the Drive copy puts each file: how a file is fetched (exported as an Office file or
// PDF, downloaded, or not at all), the name it is saved under, its place below the account's
// mirror folder from the recorded folder tree, and the moves that follow renames and moved
// folders without fetching again. The Drive run and the removal of copies use them.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gdrive/kinds.hpp"
#include "pemrik_sync/gdrive/state.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gdrive {

using pemrik_core::vpath::VPath;
using Place = std::vector<std::string>;

inline constexpr std::string_view kSharedWithMe = "Shared with me";

// One file a run fetches.
struct Planned {
  DriveFile file;
  std::string name;  // saved name
  Place place;
  FetchKind kind;
};

// The names from the mirror folder down to the file: its folders followed up through first
// parents to the root, else "Shared with me" before the folders found (no parent, a folder
// never listed, or more than 64 levels).
Place file_place(const DriveState& state, const std::optional<std::string>& parent, std::string_view saved);
// The folder that holds a file of the place: each name but the last made safe (150 bytes).
Result<VPath> folder_of(const VPath& root, const Place& place);
// The drive path of a copy in the folder, moving an existing copy there when it is elsewhere;
// a missing copy gives way to a file already at the target that matches its time and size.
// A new name is never one of the `claimed` drive paths (those downloads in flight will take).
using Claimed = std::set<std::string>;
Result<VPath> place(const pemrik_core::Drive& drive, const DriveState& state, const FileInfo* existing,
                    const Planned* planned, const VPath& folder, std::string_view saved,
                    const Claimed* claimed = nullptr);
// Removes the folders a move emptied, from the old path's folder up, never the mirror folder
// itself nor anything outside it.
void tidy(const pemrik_core::Drive& drive, const VPath& root, const std::optional<VPath>& old_path,
          const VPath& new_path);
// Moves the copies whose place changed because a folder above them was renamed or moved;
// each failure is a warning. Whether any record changed.
bool follow_folders(const pemrik_core::Drive& drive, const VPath& root, DriveState& state,
                    pemrik_core::filing::Report& report);

}  // namespace pemrik_sync::gdrive
