// Dates of the proleptic Gregorian calendar as plain day counts from 1970-01-01 (the activity
// log's week boundaries, the dates documents store as numbers), and moments on the computer's
// local clock: the listings' `modified` times and the local-time filing rules of importers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::calendar {

// The day count from 1970-01-01 of a calendar date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// A day count from 1970-01-01 as "%Y-%m-%d" text.
std::string civil_date(std::int64_t days_since_epoch);
// The number written in the `count` decimal digits at `at` of a date or time text; absent
// when the text is shorter or one of them is not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count);

// A moment on the computer's local clock (the time zone in effect now).
struct LocalTime {
  int year = 1970;
  unsigned month = 1;    // 1 to 12
  unsigned day = 1;      // 1 to 31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned weekday = 4;  // 0 is Sunday
  std::int64_t offset = 0;  // seconds east of UTC
};
// The local time of a Unix second; absent when the calendar cannot represent it.
std::optional<LocalTime> local_time(std::int64_t seconds);
// The Unix second of a local wall-clock time: the earlier one when it occurs twice, absent
// when the clock skips it.
std::optional<std::int64_t> from_local(std::chrono::year_month_day date, unsigned hour,
                                       unsigned minute, unsigned second);
// English names: "Monday", "May".
std::string_view weekday_name(unsigned weekday);
std::string_view month_name(unsigned month);
// The local time as "2024-05-12T14:03:00+02:00".
std::string rfc3339_local(std::int64_t seconds);
// A modification time as RFC 3339 in local time, whole seconds, numeric offset: the form of
// every record's `modified`.
std::optional<std::string> local_time_text(std::int64_t seconds);

// Year (at least 4 digits), month and day (2 digits), zero-padded.
std::array<std::string, 3> date_parts(std::chrono::year_month_day date);

}  // namespace pemrik_core::calendar
