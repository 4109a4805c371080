// The desktop's Storage screen and details pane: setting the storage mode of a drive path the
// user names, the bytes at or below it by storage mode, and which AI apps can read a file.
// Paths are looked up as the owner's details call finds them (on disk or in a live mount).
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::tools {

// Sets the mode of the path the user named (spelled as the drive spells it).
Status set_mode(const Drive& drive, std::string_view path, modes::Mode mode);

struct Totals {
  std::uint64_t active = 0;
  std::uint64_t archive = 0;
  std::uint64_t excluded = 0;
  bool operator==(const Totals&) const = default;
};

// Bytes of the regular files at or below the path, by each file's own mode.
Result<Totals> totals(const Drive& drive, std::string_view path);

// One app's access to one file, for the desktop.
struct FileAccess {
  std::string id;
  std::string name;
  bool readable = false;
  std::string reason;
  bool operator==(const FileAccess&) const = default;
};

inline constexpr std::string_view kOutside = "Outside its permissions";
inline constexpr std::string_view kWithin = "Within its permissions";
inline constexpr std::string_view kArchived = "Archived: only when asked";
inline constexpr std::string_view kExcluded = "Excluded from AI";

// Which apps can read the file, one row per app in settings order.
Result<std::vector<FileAccess>> file_access(const Drive& drive, const VPath& path);
// The rows as a compact JSON array.
std::string to_json(const std::vector<FileAccess>& rows);

}  // namespace pemrik_core::tools
