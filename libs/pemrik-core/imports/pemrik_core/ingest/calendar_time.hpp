// Times of calendar files without a time-zone database: the zones a file describes in its
// VTIMEZONE components, the reading of a DTSTART-like property into a whole day or a UTC
// instant, DURATION values and repeat rules in plain English. The calendar importer and its
// event lines use these; times shown to people are in the computer's own local zone.
#pragma once

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/ingest/read/calendar.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pemrik_core::ingest::calendar {

// A wall-clock date and time without a zone, in whole seconds.
using LocalTime = std::chrono::local_seconds;

// The parts of a recurrence rule: upper-case keys to trimmed upper-case values.
using RuleParts = std::map<std::string, std::string>;

struct YearlyRule {
  unsigned month = 0;  // a month outside 1 to 12 gives no dates
  std::optional<std::pair<int, std::chrono::weekday>> weekday;
  std::vector<int> monthdays;
  std::optional<LocalTime> until;

  // A yearly rule from FREQ=YEARLY, BYMONTH and a BYDAY or BYMONTHDAY; absent otherwise.
  static std::optional<YearlyRule> read(const RuleParts& parts);
};

// One STANDARD or DAYLIGHT component.
struct Observance {
  LocalTime start{};
  std::int32_t offset_to = 0;
  std::int32_t offset_from = 0;
  std::vector<LocalTime> rdates;
  std::optional<YearlyRule> rule;

  // From the lines directly inside the component; absent without a timed DTSTART or a TZOFFSETTO.
  static std::optional<Observance> read(std::span<const Line> lines);
};

class Zone {
public:
  std::vector<Observance> observances;

  // The offset east of UTC in force at the wall-clock time; the zone holds an observance.
  // The transitions of each year asked for are worked out once and kept.
  std::int32_t offset_at(LocalTime at) const;

private:
  struct Transition {
    std::int64_t at;
    std::size_t order;  // finding order: earlier observances, then earlier places in them
    std::int32_t offset;
  };
  const std::vector<Transition>& transitions(int year) const;
  mutable std::map<int, std::vector<Transition>> by_year_;
};

using Zones = std::map<std::string, Zone, std::less<>>;

// A whole day, or an instant in UTC.
using EventTime = std::variant<std::chrono::year_month_day, std::chrono::sys_seconds>;

// "+0530", "-05:00", "+010101" in seconds east of UTC.
std::optional<std::int32_t> offset_seconds(std::string_view text);
// "-1SU" as (-1, Sunday), "MO" as (0, Monday).
std::optional<std::pair<int, std::chrono::weekday>> ordinal_weekday(std::string_view text);
RuleParts rule_parts(std::string_view value);
// "%Y%m%dT%H%M%S" with anything after the seconds ignored.
std::optional<LocalTime> local_date_time(std::string_view text);

// A date or date-time property read with the file's zones.
std::optional<EventTime> when(const Line& line, const Zones& zones);
// A DURATION in seconds.
std::optional<std::int64_t> duration_seconds(std::string_view value);
// "repeats every 2 weeks on Monday and Friday until 31 December 2024".
std::string rule_in_words(std::string_view value);

// The instant of a wall-clock time on the computer's clock: the earlier one when it occurs
// twice, the offset from before a gap when the clock skips it, the time as UTC otherwise.
std::chrono::sys_seconds from_local_clock(LocalTime at);

}  // namespace pemrik_core::ingest::calendar
