// Counts the files of a folder tree and their bytes: how an encryption proves that the copy
// inside the new image holds everything the drive folder held before the folder is moved aside.
#pragma once

#include "pemrik_lock/error.hpp"

#include <cstdint>
#include <filesystem>

namespace pemrik_lock {

struct Tally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Tally&) const = default;
};

// Every entry that is not a folder counts as one file of its own size (a symbolic link is
// not followed). The system's bookkeeping folders at the top (".Trashes", ".Spotlight-V100",
// ".TemporaryItems", ".fseventsd") are left out. `Io` when anything can't be read.
Result<Tally> tally(const std::filesystem::path& folder);

}  // namespace pemrik_lock
