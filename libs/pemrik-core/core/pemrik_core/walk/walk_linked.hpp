// The walk over every item of a linked-folder or whole-computer mount, with each item's file on
// this computer: the whole-computer indexer walks each linked mount with it when it builds and
// refreshes its index of the files that linked folders show.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/live/source.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace pemrik_core::walk {

struct LinkedItem {
  VPath path;
  std::filesystem::path real;
  live::LiveEntry entry;
  bool operator==(const LinkedItem&) const = default;
};

// Every item below the mount's root: through the source's own `walk_all` when it offers one
// (asked with the option set, so folders come too; the visitor's flag is not used), else by
// listing folder after folder, where only folders with a path on this computer give their files.
// A root that cannot be reached fails the walk; "{folder}: {error}" is added to `warnings`
// for each folder below it whose listing failed.
Result<std::vector<LinkedItem>> walk_linked(const live::Mount& mount, std::vector<std::string>& warnings);

}  // namespace pemrik_core::walk
