// Keeping the face index in step when photos leave or move: the drive tools' trash, move and
// rename and the linked folders' prune call these. A photo row takes its faces with it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <vector>

namespace pemrik_core::faces {

// Deletes the drive photo rows at the path and below it (/a/b takes /a/b/c.jpg, not /a/bc.jpg).
Status forget(const Drive& drive, const VPath& path);
// The same for the linked file.
Status forget_linked(const Drive& drive, const VPath& path);
// The same for many paths over one connection.
Status forget_linked(const Drive& drive, const std::vector<VPath>& paths);
// Renames the drive photo rows at and below `from` to the same places under `to`; face ids stay.
Status moved(const Drive& drive, const VPath& from, const VPath& to);

}  // namespace pemrik_core::faces
