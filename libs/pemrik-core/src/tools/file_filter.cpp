/*
 * Maps a sort word to a Sort value, ignoring case and surrounding whitespace, and fails with the
 * word quoted when it is not known.
 */
#include "pemrik_core/tools/file_filter.hpp"

#include <algorithm>
#include <cctype>

namespace pemrik_core::tools {

Result<Sort> parse_sort(std::string_view word) {
  const auto first = word.find_first_not_of(" \t\n\r\f\v");
  // A blank word is caught first because substr would throw on npos; " newest " has first 1 and
  // last 6, so 6 characters stay.
  word = first == std::string_view::npos ? std::string_view{} : word.substr(first, word.find_last_not_of(" \t\n\r\f\v") + 1 - first);
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.empty() || lower == "path" || lower == "name") return Sort::Path;
  if (lower == "newest" || lower == "latest" || lower == "recent" || lower == "desc") return Sort::Newest;
  if (lower == "oldest" || lower == "earliest" || lower == "asc") return Sort::Oldest;
  return fail(error::Pattern{"sort is \"newest\" or \"oldest\", not " + error::quote(lower)});
}

}  // namespace pemrik_core::tools
