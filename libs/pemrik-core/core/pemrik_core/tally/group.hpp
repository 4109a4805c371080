// Grouping counted items: the groupings a count accepts, the key each item falls under for
// them (a header's values, a sender, a part of the date, a folder, a capture, an entry), and
// the running buckets of a count, one per key met.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pemrik_core::tally {

class Expression;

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

// What the pattern captures in a line (its group 1 when that took part, else the whole
// match), trimmed of white space and then of "*" and "_": none when nothing is left.
std::vector<GroupKey> match_key(const Expression& pattern, std::string_view line, bool* too_costly);
// A line as its own group: its day and its text without leading "- ", within its file.
GroupKey entry_key(const std::string& path_text, const search::When& when, std::string_view line);

// The running state of one key during a count.
struct Bucket {
  std::string label;
  std::uint64_t count = 0;
  double amount = 0;
  bool has_amount = false;
  std::optional<VPath> example;
  std::optional<std::pair<std::int64_t, std::int32_t>> latest;
};

// The buckets of a count, in the order their keys were met, and its totals.
struct Buckets {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::pair<std::string, Bucket>> list;  // in the order keys were met
  double total = 0;
  bool has_total = false;
  std::uint64_t counted = 0;      // items
  std::uint64_t without_key = 0;  // items that gave no key while a grouping was asked for

  // One item of `file`: its amount added, and one more in the bucket of each key.
  void add(std::optional<double> amount, const std::vector<GroupKey>& keys, bool grouped, const disk::WalkItem& file);
};


}  // namespace pemrik_core::tally
