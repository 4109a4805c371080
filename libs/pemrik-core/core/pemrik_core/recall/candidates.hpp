// The files a recall reads: the folder asked for as spelled on disk (or as the live mount
// holding it spells it), the files below it that the caller may read, and the live places
// below or around it that cannot be searched in full.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core/walk/candidates.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace pemrik_core::recall {

// The folder a recall searches: as spelled on disk, else as the live mount holding it spells
// it, else as asked.
struct RecallRoot {
  VPath root;
  bool resolved = false;                        // found on disk
  std::optional<std::pair<live::Mount, live::Names>> holder;  // the live mount holding the path asked for
};
// `NotFound` with the path asked for when the caller may not see the root.
Result<RecallRoot> recall_root(const Drive& drive, const Access& access, const RecallOptions& options);

struct CandidateFiles {
  // The files below the root, plain text files left by their names; none where the root lies
  // only inside a live mount that is no linked folder read in place.
  std::optional<walk::CandidateTree> tree;
  std::vector<VPath> unsearched;  // live mounts below the root and the one holding it
};

// The listing's errors as they are.
Result<CandidateFiles> candidate_files(const Drive& drive, const Access& access, const RecallOptions& options,
                                       const RecallRoot& root);

}  // namespace pemrik_core::recall
