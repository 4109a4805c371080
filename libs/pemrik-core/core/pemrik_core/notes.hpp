// Notes and files that AI apps leave in the drive over MCP: where an app may add them (its
// places in its `[[client]]` entry), how they are named, and writing them without ever
// overwriting anything. The MCP server's note, file, upload and permissions tools call these.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::notes {

// A folder to add to; in a dated folder (year and month) names get the day in front.
struct Destination {
  VPath folder;
  bool dated = false;
  bool operator==(const Destination&) const = default;
};

// The app's places, its notes folder first; never empty.
Result<std::vector<VPath>> places(const Drive& drive, std::string_view client_id);

// Writes a Markdown note with its header; `now` is Unix seconds, the present when absent.
Result<VPath> add_note(const Drive& drive, std::string_view client_id, std::string_view title, std::string_view text,
                       const std::optional<std::string>& folder, std::optional<std::int64_t> now = std::nullopt);

// Writes a file the app was sent or made, after checking its content starts as its extension says.
Result<VPath> add_file(const Drive& drive, std::string_view client_id, std::string_view name, std::string_view content,
                       const std::optional<std::string>& folder, std::optional<std::int64_t> now = std::nullopt);

// Where an addition lands for the folder text the app gave (made when missing).
Result<Destination> destination(const Drive& drive, std::string_view client_id, const std::vector<VPath>& places,
                                 const std::optional<std::string>& folder, std::int64_t now);

// Writes the content at "{stem}{extension}" in the folder, else the first free
// "{stem} ({n}){extension}" for n up to 100 that the app may write.
Result<VPath> write_new(const Drive& drive, std::string_view client_id, const VPath& folder, std::string_view stem,
                        std::string_view extension, std::string_view content);

}  // namespace pemrik_core::notes
