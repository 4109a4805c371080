// The dates of recall's passages: read from the forms header blocks and speaker lines write
// them in, and kept as numbers until shown (every passage of a log gets one).
#pragma once

#include "pemrik_core/search/line_dating.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::recall {

// A passage's day, and its time when it has one, kept as numbers.
struct PassageDate {
  std::chrono::local_days day;
  std::chrono::seconds time{0};  // into the day; a leap second's 23:59:60 is 24:00:00
  bool timed = false;

  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M:%S".
  std::string text() const;
  // The day as the date bounds read it from the text: nothing for a year outside 0..9999.
  std::optional<std::chrono::year_month_day> bounded_day() const;
  friend bool operator==(const PassageDate& date, std::string_view text) { return date.text() == text; }
};

// An RFC 3339 time, "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD", normalised.
std::optional<PassageDate> read_date(std::string_view text);
std::optional<std::string> date(std::string_view text);

// A local time as a timed date, and a day as a date without a time.
PassageDate local_date(search::LocalTime at);
PassageDate day_date(std::chrono::year_month_day d);

}  // namespace pemrik_core::recall
