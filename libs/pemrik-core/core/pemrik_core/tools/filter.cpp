/*
 * Turns optional header conditions and two optional date texts into one `walk::FileFilter`.
 * `filter` lowercases the header names and passes both dates to `read_day`, which peels year,
 * month and day off the front of the text with `number`. A malformed date ends the call with an
 * error instead of a filter.
 */
#include "pemrik_core/tools/filter.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <charconv>

namespace pemrik_core::tools {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  // `first` was found, so a last such character exists too and the subtraction cannot wrap.
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Digits at the start of the text, at most `most` of them; the number and what follows.
std::optional<std::pair<int, std::string_view>> number(std::string_view text, std::size_t most) {
  std::size_t length = 0;
  while (length < text.size() && length < most && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == 0) return std::nullopt;
  int value = 0;
  // Callers ask for at most four digits, so the value fits an `int` and the result needs no check.
  std::from_chars(text.data(), text.data() + length, value);
  return std::pair{value, text.substr(length)};
}

std::string lower(const std::string& text) { return unicode::lower_in_default_locale(text); }

}  // namespace

Result<std::optional<std::chrono::year_month_day>> read_day(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view rest = trimmed(*text);
  // Blank text counts as absent, not as a bad date.
  if (rest.empty()) return std::nullopt;
  auto refuse = [&] {
    return fail(error::Pattern{
        fmt::format("dates look like 2026-05-12, not {}", error::quote(*text))});
  };
  const bool negative = rest.starts_with('-');
  if (negative) rest.remove_prefix(1);
  // Shorter numbers pass: 2026-5-2 is 2 May 2026. A fifth year digit is left where the dash must
  // be, so 12026-01-01 is refused.
  auto year = number(rest, 4);
  if (!year || !year->second.starts_with('-')) return refuse();
  auto month = number(year->second.substr(1), 2);
  if (!month || !month->second.starts_with('-')) return refuse();
  auto day = number(month->second.substr(1), 2);
  if (!day || !day->second.empty()) return refuse();
  const std::chrono::year_month_day date{std::chrono::year{negative ? -year->first : year->first},
                                         std::chrono::month{static_cast<unsigned>(month->first)},
                                         std::chrono::day{static_cast<unsigned>(day->first)}};
  // Digit counts alone let 2026-02-30 or month 13 through; the calendar check refuses them.
  if (!date.ok()) return refuse();
  return date;
}

Result<walk::FileFilter> filter(const std::optional<HeaderMap>& where, const std::optional<std::string>& after,
                                const std::optional<std::string>& before) {
  walk::FileFilter result;
  if (where)
    for (const auto& [name, text] : *where) result.headers.emplace_back(lower(name), text);
  // With two bad dates, the error quotes `after`.
  auto first = read_day(after);
  if (!first) return std::unexpected(first.error());
  auto last = read_day(before);
  if (!last) return std::unexpected(last.error());
  result.after = *first;
  result.before = *last;
  return result;
}

}  // namespace pemrik_core::tools
