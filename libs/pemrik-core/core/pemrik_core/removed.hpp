// The drive paths the user removed (trashed, moved away, disconnected), kept in
// `.pemrik/removed.json` so that no import, sync or cloud pull brings them back on its own.
// The file changes and the desktop mark paths; importers and the cloud copy ask before they
// write; creating something at a path again unmarks it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <set>
#include <string>
#include <vector>

namespace pemrik_core::removed {

// Drive paths in text form, in byte order; each covers itself and everything below it.
using Set = std::set<std::string>;

// The set as the file holds it; a missing, unreadable or malformed file is the empty set.
Set load(const Drive& drive);
// Writes the set whole; callers changing it hold the lock (see `mark`).
Status save(const Drive& drive, const Set& set);
bool is_removed(const Drive& drive, const VPath& path);
// Lists the path (dropping what lies below it); nothing is written when it is listed already.
Status mark(const Drive& drive, const VPath& path);
// `mark` for several paths in one change of the file.
Status mark_all(const Drive& drive, const std::vector<VPath>& paths);
// Drops the path and what lies below it; nothing is written when nothing was listed.
Status unmark(const Drive& drive, const VPath& path);

}  // namespace pemrik_core::removed
