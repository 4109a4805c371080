// Dates of the proleptic Gregorian calendar as plain day counts from 1970-01-01: the activity
// log's week boundaries, and the dates that spreadsheets, mail and iWork documents store as
// numbers when the document readers show them as text.
#pragma once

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

}  // namespace pemrik_core::calendar
