// Dating the lines of the chats, histories and logs that imports write into the drive: a
// day is a "## Monday 4 March 2024" heading and each entry a list line below it, often with
// its time. Counting and grouping, the text search and passage recall use it to date lines.
#pragma once

#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::search {

using Day = std::chrono::year_month_day;
using LocalTime = std::chrono::local_seconds;

// The dating of one line: the day and time it belongs to, and whether the time came from
// the line itself.
struct When {
  std::optional<LocalTime> at;
  bool timed = false;
};

// Reads one file from top to bottom: feed every line to `heading` in order, then ask `when`.
class LineDater {
public:
  // `names`: the names of the file's drive path; `headers`: its front-matter fields, if any;
  // `base`: the date of the file as a whole, if the caller has one.
  LineDater(const std::vector<std::string>& names, const std::map<std::string, nlohmann::json>* headers,
            std::optional<LocalTime> base);

  // Whether the line is a dated heading; a heading sets the current day, and one naming a
  // day that does not exist clears it.
  // The test of its first bytes is inline, as most lines fed are no heading.
  bool heading(std::string_view line) { return line.starts_with("## ") && read_heading(line); }
  // Whether the line is a dated heading, as `heading` tells, leaving the day as it was: for a
  // reader that only tells headings from other lines.
  bool names_day(std::string_view line) const { return line.starts_with("## ") && reads_day(line); }
  When when(std::string_view line) const { return when_on(line, current_); }
  // The same as it reads under a given day (none: before any day heading, or after one that
  // cleared it), for a reader that kept the day a line came under.
  When when_on(std::string_view line, const std::optional<Day>& day) const;

  bool has_year() const { return has_year_; }
  std::int32_t year() const { return year_; }
  const std::optional<Day>& current() const { return current_; }

private:
  bool read_heading(std::string_view line);
  bool reads_day(std::string_view line) const;

  bool has_year_ = false;
  std::int32_t year_ = 0;
  std::optional<LocalTime> base_;
  std::optional<Day> current_;
};

// One optional day per line of the text (line n at position n - 1), or nothing when the text
// has no dated heading. The year of headings without one comes from the header block, the
// path's names, or is left open.
std::optional<std::vector<std::optional<Day>>> line_days(const VPath& path, std::string_view text);

}  // namespace pemrik_core::search
