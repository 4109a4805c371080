/*
 * Turns written amounts into numbers by working out which of comma and point marks the decimals,
 * then walks an expression's matches through a text and keeps the last one that converts. Text
 * that stays ambiguous after the clean-up gives no amount rather than a guess.
 */
#include "pemrik_core/tally/amounts.hpp"

#include "pemrik_core/tally/expression.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace pemrik_core::tally {

std::optional<double> parse_amount(std::string_view captured) {
  std::string kept;
  for (char c : captured)
    if ((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.') kept += c;
  // Only leading dashes go; one left further in, as in "10-20", makes the amount refused below.
  kept.erase(0, kept.find_first_not_of('-') == std::string::npos ? kept.size() : kept.find_first_not_of('-'));
  if (std::none_of(kept.begin(), kept.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto comma = kept.rfind(',');
  const auto point = kept.rfind('.');
  auto remove_all = [&](char c) { kept.erase(std::remove(kept.begin(), kept.end(), c), kept.end()); };
  if (comma != std::string::npos && point != std::string::npos) {
    // The later mark is the decimal one: "1,234.56" and "1.234,56" both become 1234.56.
    if (comma < point) {
      remove_all(',');
    } else {
      remove_all('.');
      std::replace(kept.begin(), kept.end(), ',', '.');
    }
  } else if (comma != std::string::npos) {
    // A lone comma with exactly two characters after it marks decimals, so "12,50" is 12.5 while
    // "1,234" is 1234.
    if (kept.size() - comma - 1 == 2 && std::count(kept.begin(), kept.end(), ',') == 1)
      kept[comma] = '.';
    else
      remove_all(',');
  }
  const auto first = kept.find_first_not_of('.');
  if (first == std::string::npos) return std::nullopt;
  kept = kept.substr(first, kept.find_last_not_of('.') - first + 1);
  // Digits with at most one decimal point, nothing else.
  if (std::count(kept.begin(), kept.end(), '.') > 1 || kept.find('-') != std::string::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(kept.data(), kept.data() + kept.size(), value, std::chars_format::fixed);
  // A number out of range for a double is refused too.
  if (ec != std::errc() || end != kept.data() + kept.size()) return std::nullopt;
  return value;
}

std::optional<double> last_amount(const Expression& expression, std::string_view text, bool* too_costly) {
  std::optional<double> kept;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto found = expression.find(text, from, too_costly);
    if (!found) break;
    const auto [start, end] = found->group.value_or(std::pair{found->start, found->end});
    // A later match that does not read as an amount leaves the earlier one standing.
    if (auto amount = parse_amount(text.substr(start, end - start))) kept = amount;
    if (found->end > found->start) {
      from = found->end;
    } else {
      // An empty match: step over one whole character.
      from = found->end + 1;
      while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    }
  }
  return kept;
}

}  // namespace pemrik_core::tally
