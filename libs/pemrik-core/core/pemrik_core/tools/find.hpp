// Finding files and folders by name, kind, dates and front-matter headers below a drive
// folder, for the find tools of the MCP server and the Ask agent. Newest-first finds also
// bring in the newest items of the live services mounted below the folder.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::tools {

struct FindOptions {
  VPath path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> name;  // a glob matched against each item's own name
  std::uint64_t limit = 0;          // 0: 200
  std::optional<std::chrono::year_month_day> after;
  std::optional<std::chrono::year_month_day> before;
  bool include_archive = false;
  std::optional<walk::Kind> kind;
  walk::Sort sort = walk::Sort::Path;
};

struct FindResult {
  std::vector<walk::Entry> entries;
  bool more = false;  // a further match was left out because of the limit
  bool operator==(const FindResult&) const = default;
};

Result<FindResult> find(const Drive& drive, const Access& access, const FindOptions& options);

// Newest first by modification text: entries dated after `cutoff` come after the others,
// entries without a readable time last; stable.
void newest_entries_first(std::vector<walk::Entry>& entries, std::chrono::system_clock::time_point cutoff);
// Seconds since the epoch of an RFC 3339 time text, or absent when it does not read.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text);

}  // namespace pemrik_core::tools
