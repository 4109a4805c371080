// Counting one file of a count, on a working thread: its text and header block read as the
// count needs them, then the file counted as one item, or each line that passes counted as
// one, with its amount and the keys of its groups.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/tally/filter.hpp"
#include "pemrik_core/tally/group.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/candidates.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace pemrik_core::tally {

// What counting one file gave: whether it was read, its items (one for a file counted as a
// whole) and whether the pattern needed too much work.
struct FileTally {
  struct Item {
    std::optional<double> amount;
    std::vector<GroupKey> keys;
  };
  std::vector<Item> items;
  // Lines counted with no amount and no key (a count of the lines matching a pattern), kept
  // as a number.
  std::uint64_t lines = 0;
  bool looked = false;
  bool too_costly = false;
};

// What one file gives; `folder_depth` is the number of names of the counted folder.
FileTally count_file(const Drive& drive, const Plan& plan, const TallyOptions& options, std::size_t folder_depth,
                     walk::CandidateTree::Entry& entry);

}  // namespace pemrik_core::tally
