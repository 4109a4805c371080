// Month ledgers: dated activity (money, plays, searches, calendar events, health days) filed
// as one Markdown document per month with a heading per day. Importers and syncs fill a
// `Ledger` during one run and write it once; every entry ever filed is remembered in a state
// file per month, so later runs merge into what the drive already holds.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::ledger {

// One filed entry, also its stored form.
struct Entry {
  std::int64_t at = 0;  // Unix seconds; a whole-day entry holds local midnight of its day
  std::string line;
  bool day = false;
  bool operator==(const Entry&) const = default;
};

// One month's entries by key, in byte order of the keys.
using Month = std::map<std::string, Entry>;

// A moment and a key prefix, for the tests of `add_if_new` and `add_replacing`.
using TimedPrefix = std::pair<std::chrono::sys_seconds, std::string>;

struct IfNew {
  std::string month;
  std::string key;
  Entry entry;
  std::vector<std::pair<std::string, std::string>> unless;  // month key, key prefix
};

struct Replaces {
  std::string month;
  std::string key;  // prefix of the stored keys to remove
  std::string by;   // the key that replaces them; a stored entry under it stays
};

struct Ledger {
  std::string name{};
  std::vector<std::string> older_names{};
  std::vector<IfNew> if_new{};
  std::vector<Replaces> replaces{};
  std::map<std::string, Month> months{};
  bool relocate = false;

  // A timed entry, filed under its local month.
  void add(std::chrono::sys_seconds at, std::string key, std::string line);
  // A whole-day entry, filed under the date's own month.
  void add_day(std::chrono::year_month_day date, std::string key, std::string line);
  // An entry filed only when neither its key nor any of the prefixes is there yet.
  void add_if_new(std::chrono::sys_seconds at, std::string key, std::string line,
                  const std::vector<TimedPrefix>& unless);
  // An entry that removes the stored entries under the old prefixes.
  void add_replacing(std::chrono::sys_seconds at, std::string key, std::string line,
                     const std::vector<TimedPrefix>& old);

  // The months whose state the drive holds under this name or an older one: only there can
  // `add_replacing` remove an entry or `add_if_new` find one of an earlier run.
  std::set<std::string> stored_months(const Drive& drive) const;

  // Merges every month into its state and writes its document into the folder; the number of
  // entries under keys their month did not hold before.
  Result<std::uint64_t> write(const Drive& drive, const VPath& folder, std::string_view title,
                              std::string_view service, filing::Report& report) &&;
};

// "ledger {name made safe, 60 bytes} {16 hex digits} ".
std::string file_prefix(std::string_view name);
// The month key ("2024-05") of a moment on the local clock.
std::string month_of(std::chrono::sys_seconds at);
// The keys of the month that the prefix matches, in key order; a prefix that ends in ASCII
// punctuation matches one further level only.
std::vector<std::string> starting_with(const Month& month, std::string_view prefix);

// The stored form of a month, one line of compact JSON.
std::string month_json(const Month& month);
// A month read back from its stored form; the reason when it is not one.
std::expected<Month, std::string> parse_month(std::string_view text);
// The body of a month document for these entries.
std::string month_body(const Month& month);
// "May 2024" for "2024-05"; the key itself when it names no month.
std::string month_title(std::string_view key);

}  // namespace pemrik_core::ingest::ledger
