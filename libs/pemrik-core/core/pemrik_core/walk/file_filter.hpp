// The file selection that find, text search, passage recall and count-and-group share: a
// date span and front-matter header conditions for the files an AI app asks about, and the
// order in which files are taken.
#pragma once

#include "pemrik_core/error.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::walk {

struct FileFilter {
  std::vector<std::pair<std::string, std::string>> headers;  // all must hold
  std::optional<std::chrono::year_month_day> after;            // inclusive
  std::optional<std::chrono::year_month_day> before;           // inclusive

  bool has_span() const { return after || before; }
  bool empty() const { return headers.empty() && !has_span(); }
  // Whether a day lies inside the span (both ends included).
  bool day_ok(std::chrono::year_month_day day) const {
    return (!after || day >= *after) && (!before || day <= *before);
  }
};

enum class Sort : std::uint8_t { Path = 0, Newest = 1, Oldest = 2 };

// The day of a live item's date text: its first ten characters, trimmed, read as "%Y-%m-%d";
// nothing when they do not read as a real day.
std::optional<std::chrono::year_month_day> live_day(const std::optional<std::string>& text);

// "path", "name" or nothing; "newest", "latest", "recent" or "desc"; "oldest", "earliest" or
// "asc" (trimmed, any case). Another word is a `Pattern` error.
Result<Sort> parse_sort(std::string_view word);

}  // namespace pemrik_core::walk
