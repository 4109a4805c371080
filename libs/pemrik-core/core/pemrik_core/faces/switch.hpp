// Turning face search on and off, and its status for the settings screen. Turning it off
// erases the face index, the named people, the cached vectors and the staged faces.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <string>

namespace pemrik_core::faces {

struct SearchStatus {
  bool on = false;
  std::uint64_t indexed_count = 0;
  bool model_ready = false;
  bool operator==(const SearchStatus&) const = default;
};
// {"on","indexed_count","model_ready"} in that order.
std::string to_json(const SearchStatus& status);

Status set_enabled(const Drive& drive, bool on);
Result<SearchStatus> status(const Drive& drive);
Status delete_all(const Drive& drive);

}  // namespace pemrik_core::faces
