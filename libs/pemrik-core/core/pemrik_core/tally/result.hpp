// The result of a count: the places not counted in full, and the buckets rendered into the
// groups shown (the most recent dates in date order, else the largest groups first), with
// amounts rounded to cents.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/tally/group.hpp"
#include "pemrik_core/tally/tally.hpp"

#include <cstdint>
#include <vector>

namespace pemrik_core::tally {

// The live mounts whose items a count or recall cannot read in full: those below the folder
// that the app may search, and the one holding the folder, leaving out linked folders read in
// place (their files were counted).
std::vector<VPath> live_places(const Drive& drive, const Access& access, const VPath& folder, bool include_archive);

// The places not counted in full, sorted and without repeats: the live ones, and the folders
// read in place around the counted folder when a document there was not read yet.
std::vector<VPath> not_in_full(const Drive& drive, const Access& access, const VPath& folder, bool include_archive,
                               std::vector<VPath> live, std::uint64_t not_read_yet);

// Fills the result's counts, groups and total from the buckets; groups ranked by amount first
// when `by_amount`.
void render_groups(TallyResult& result, Buckets&& buckets, std::uint64_t limit, bool by_amount);

}  // namespace pemrik_core::tally
