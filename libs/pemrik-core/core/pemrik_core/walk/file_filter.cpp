/*
 * Reads two short texts into typed values, each function on its own: a date's first ten characters
 * become a checked calendar day or nothing, and a sort word becomes a `Sort` or an error.
 */
#include "pemrik_core/walk/file_filter.hpp"

#include "pemrik_core/calendar.hpp"

#include <algorithm>
#include <cctype>

namespace pemrik_core::walk {

std::optional<std::chrono::year_month_day> live_day(const std::optional<std::string>& text) {
  using namespace std::chrono;
  if (!text || text->size() < 10) return std::nullopt;
  std::string_view head = std::string_view(*text).substr(0, 10);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t')) head.remove_prefix(1);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
  if (head.size() != 10 || head[4] != '-' || head[7] != '-') return std::nullopt;
  const auto y = calendar::digits_at(head, 0, 4), m = calendar::digits_at(head, 5, 2), d = calendar::digits_at(head, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day day{year{*y}, month{static_cast<unsigned>(*m)}, std::chrono::day{static_cast<unsigned>(*d)}};
  // The digit checks alone let through days no calendar has: "2023-02-29" gets this far and is
  // refused here.
  if (!day.ok()) return std::nullopt;
  return day;
}

Result<Sort> parse_sort(std::string_view word) {
  const auto first = word.find_first_not_of(" \t\n\r\f\v");
  // `first` being found means a last non-blank exists too, so the length cannot wrap: " asc " has
  // them at 1 and 3, giving three characters from 1.
  word = first == std::string_view::npos ? std::string_view{} : word.substr(first, word.find_last_not_of(" \t\n\r\f\v") + 1 - first);
  std::string lower(word);
  // The `unsigned char` parameter matters: `std::tolower` is undefined for negative values, which
  // bytes past ASCII can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.empty() || lower == "path" || lower == "name") return Sort::Path;
  if (lower == "newest" || lower == "latest" || lower == "recent" || lower == "desc") return Sort::Newest;
  if (lower == "oldest" || lower == "earliest" || lower == "asc") return Sort::Oldest;
  return fail(error::Pattern{"sort is \"newest\" or \"oldest\", not " + error::quote(lower)});
}

}  // namespace pemrik_core::walk
