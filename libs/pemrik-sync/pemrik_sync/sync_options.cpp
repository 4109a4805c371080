/*
 * Turns ten-character day text into a calendar date and a date back into such text.
 */
#include "pemrik_sync/sync_options.hpp"

#include "pemrik_core/calendar.hpp"

#include <fmt/format.h>

namespace pemrik_sync {

std::optional<std::chrono::year_month_day> parse_day(std::string_view text) {
  using pemrik_core::calendar::digits_at;
  // The length is checked first, so the reads at positions 4 and 7 stay inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits_at(text, 0, 4);
  const auto month = digits_at(text, 5, 2);
  const auto day = digits_at(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Each field can be a number and the day still impossible: 2023-02-30 ends here.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string day_text(std::chrono::year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

}  // namespace pemrik_sync
