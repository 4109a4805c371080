// Dates of the proleptic Gregorian calendar as plain day counts from 1970-01-01: the activity
// log's week boundaries, and the dates that spreadsheets, mail and iWork documents store as
// numbers when the document readers show them as text.
#pragma once

#include <cstdint>
#include <string>

namespace pemrik_core::calendar {

// The day count from 1970-01-01 of a calendar date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// A day count from 1970-01-01 as "%Y-%m-%d" text.
std::string civil_date(std::int64_t days_since_epoch);

}  // namespace pemrik_core::calendar
