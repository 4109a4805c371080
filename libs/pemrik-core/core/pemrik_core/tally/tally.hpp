// Counting and grouping: exact totals over every file an AI app can see in a drive folder,
// the way `sort | uniq -c` counts lines — files or entries, optionally only those matching a
// pattern, optionally adding up an amount, grouped by a header, sender, date part, folder,
// capture or entry. The MCP server's and the Ask agent's "tally" tools call it and render the
// result with `render::tally`; passage recall uses its sender and address rules.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/tally/group.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::tally {

enum class Unit { Files, Lines };
Result<Unit> parse_unit(std::string_view word);

struct TallyOptions {
  VPath path;
  walk::FileFilter filter;
  std::optional<std::string> glob;
  std::optional<std::string> pattern;
  std::optional<std::string> sum;
  std::optional<GroupBy> by;
  std::uint64_t limit = 25;
  bool include_archive = false;
  bool regex = false;
  std::optional<bool> case_sensitive;
  std::optional<Unit> count;
};

struct Group {
  std::optional<double> amount;
  std::string label;
  std::optional<VPath> example;
  std::uint64_t count = 0;
  bool operator==(const Group&) const = default;
};

struct TallyResult {
  std::optional<double> total;
  VPath folder;
  std::vector<Group> groups;
  std::vector<VPath> not_in_full;
  std::optional<std::string> by;
  std::uint64_t distinct = 0;
  std::uint64_t counted = 0;
  std::uint64_t without_key = 0;
  std::uint64_t files_looked_at = 0;
  std::uint64_t files_counted = 0;
  Unit unit = Unit::Files;
  bool by_date = false;
};

Result<TallyResult> tally(const Drive& drive, const Access& access, const TallyOptions& options);

// The file's modification time in the computer's time zone.
std::optional<search::LocalTime> local_time(std::int64_t unix_seconds);

}  // namespace pemrik_core::tally
