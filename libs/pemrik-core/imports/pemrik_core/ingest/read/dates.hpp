// Dates as exports from services print them, in whatever language and region the user's
// account used ("Jan 5, 2024, 3:04:05 PM EST", "5 janv. 2024, 15:04:05 CET",
// "2024年1月5日 下午3:04:05 GMT+08:00", "05.01.24"), read without knowing the language.
// Importers of activity, money and viewing history call these; all of them are pure.
#pragma once

#include "pemrik_core/ingest/ingest.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::dates {

// The field order of numeric dates in one column of an export.
enum class DateOrder { DayFirst, MonthFirst, YearFirst };

// One date-and-time text of an activity export as an instant, or nothing when the text is
// anything more than a date, a time, a zone or offset, a meridiem, weekday names and filler
// words. Without a zone the time is read in the local time zone. `ist_is_irish` makes a
// trailing IST mean UTC+01:00 (callers set it when the export writes bare "GMT" times).
std::optional<std::chrono::sys_seconds> activity_time_in(std::string_view text, bool ist_is_irish);

// Whether a time text ends in a clock time and a bare "GMT": an export that writes one
// such text writes IST for Irish time.
bool plain_gmt(std::string_view text);

// Three unsigned numbers separated by "/", "." or "-" (white space around them allowed).
std::optional<std::array<std::uint32_t, 3>> date_parts(std::string_view text);

// The field order of a column's numeric dates, decided by its first telling text;
// DayFirst when none tells.
DateOrder date_order(std::span<const std::string> texts);
DateOrder date_order(std::span<const std::string_view> texts);

// A numeric date read in the given order; a two-digit year is in 2000 to 2099.
std::optional<std::chrono::year_month_day> parse_day(std::string_view text, DateOrder order);

// Seconds east of UTC of a zone abbreviation such as "CET" or "pst".
std::optional<std::int32_t> zone_offset(std::string_view abbreviation);

// 1 to 12 for a lower-case month name, genitive or abbreviation in one of many languages.
std::optional<unsigned> month_number(std::string_view word);

// A date and time read with a fixed pattern: the wall clock as written, and the offset east
// of UTC written with it when the pattern has %z.
struct Written {
  std::chrono::local_seconds wall;
  std::optional<std::chrono::seconds> offset;
  // The instant: the wall clock at its written offset, or read as UTC without one.
  std::chrono::sys_seconds utc() const;
};

// The whole text read with a fixed strftime-style pattern, in English whatever the
// computer's locale (for the date forms that exports print by program rather than for a
// reader): %Y four digits; %y two, 1969 to 2068; %m %d %e %H %I %M %S one or two digits,
// since some exports don't pad; %b %h %B a month name, abbreviated or full, in any letter
// case; %a %A a weekday name, read and not checked; %p AM or PM; %z an offset "+hhmm" or
// "+hh:mm"; %% a percent sign. A space matches one or more white-space characters and any
// other character itself. Absent for anything else, an impossible date or a field out of range.
std::optional<Written> read_fixed(std::string_view text, std::string_view pattern);
// A date-only pattern such as "%d %b %Y" read the same way.
std::optional<std::chrono::year_month_day> read_fixed_day(std::string_view text, std::string_view pattern);
// The whole text as an RFC 3339 date and time ("2024-03-06T14:05:09.250+01:00", "Z" for UTC,
// "t" or a space allowed for the "T"), as an instant to the nanosecond.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> rfc3339(std::string_view text);

}  // namespace pemrik_core::ingest::dates
