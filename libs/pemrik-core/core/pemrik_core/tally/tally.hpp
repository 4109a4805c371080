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

struct GroupBy {
  enum class Kind { Sender, Year, Month, Day, Weekday, Hour, Folder, Match, Entry, Field };
  Kind kind = Kind::Sender;
  std::string field;  // the header name, for Field

  static Result<GroupBy> parse(std::string_view word);
  bool by_date() const;
  // "sender", "month", ... or the header name.
  std::string name() const;
  bool operator==(const GroupBy&) const = default;
};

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

// The key that decides which items fall together, and the label shown.
struct GroupKey {
  std::string key;
  std::string label;
  bool operator==(const GroupKey&) const = default;
};

// A display name with an address in angle brackets keys as the lower-cased address; any
// other text as itself lower-cased. The label is the trimmed text.
GroupKey normalize(std::string_view text);
// The sender named in a chat line ("- 09:15 · **Ana**: hi", "**Ana** · ...").
std::optional<std::string> sender_of(std::string_view line);
std::vector<GroupKey> field_keys(const std::map<std::string, nlohmann::json>* headers, std::string_view name);
std::vector<GroupKey> folder_key(const std::vector<std::string>& names, std::size_t index);
GroupKey date_key(GroupBy::Kind grouping, search::LocalTime at);

// The file's modification time in the computer's time zone.
std::optional<search::LocalTime> local_time(std::int64_t unix_seconds);

}  // namespace pemrik_core::tally
