// One file per item for the synced items whose titles users may repeat (playlists, gists,
// repositories): two items with the same title, or titles differing only in letter case, get
// different files, and an item keeps the file it was first given across runs. Seeded from the
// item-to-path map a sync keeps in its state and handed back for saving.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pemrik_sync {

class UniquePaths {
public:
  // The n-th candidate path of an item (n from 1): the plain name first, numbered after.
  using Candidate = std::function<Result<pemrik_core::VPath>(std::uint64_t n)>;

  // Pairs of item key and stored path text; empty paths are ignored, and of two stored paths
  // that differ only in case the one with the smaller key keeps it.
  explicit UniquePaths(const std::vector<std::pair<std::string, std::string>>& stored);
  explicit UniquePaths(const std::map<std::string, std::string>& stored);

  // The item's path: its stored one while it still holds it, else the first candidate no
  // other item holds (after 10000 taken candidates, an error naming the first).
  Result<pemrik_core::VPath> path_for(std::string_view key, const Candidate& make);
  // Releases the path of an item that went away.
  void forget(std::string_view key);

  // Item key to path text, in key order: what the sync stores back.
  const std::map<std::string, std::string>& paths() const { return paths_; }

private:
  void seed();

  std::map<std::string, std::string> paths_;
  std::unordered_map<std::string, std::string> taken_;  // lower-cased path to its key
};

// The n-th variant of a file name: "name (n).ext", the number before a short extension.
std::string numbered_file(std::string_view name, std::uint64_t n);

// Whether an item's file is still at its place: an ordinary file, not a link. A sync that
// finds it gone writes the item again.
bool file_at(const pemrik_core::Drive& drive, const pemrik_core::VPath& path);

}  // namespace pemrik_sync
