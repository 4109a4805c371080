// Calendar (iCalendar) and contact (vCard) files share one line syntax: a property name with
// an optional group, parameters, a colon and a value, long lines folded onto lines that start
// with a blank. This is that line layer: the calendar and contacts importers unfold a file,
// decode it, and parse each line here; values are unescaped by the reader that uses them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::calendar {

struct Line {
  std::string group;  // lower case; empty without a "group." prefix
  std::string name;   // upper case: ASCII letters, digits and "-"
  std::vector<std::pair<std::string, std::string>> params;  // upper-case names, unquoted values
  std::string value;  // as written: neither trimmed nor unescaped

  // The comma-separated values of every parameter of that exact name, trimmed, empty ones left out.
  std::vector<std::string> param_values(std::string_view name) const;
};

// The bytes with each fold (a line break followed by one space or tab) removed.
std::string unfold(std::string_view bytes);
// The first line of that name, and a line's first parameter of that name.
const Line* first(std::span<const Line> lines, std::string_view name);
std::optional<std::string> first_param(const Line& line, std::string_view name);
// UTF-8 as it is, else each byte as its ISO 8859-1 character; a leading byte-order mark dropped.
std::string decode(std::string_view bytes);
// One content line without its line break; absent when it is none.
std::optional<Line> parse_line(std::string_view text);
// The value with "\n" as a line feed and any other backslash pair as its second character.
std::string unescape(std::string_view value);
// The unescaped pieces between separators that no backslash escapes; at least one piece.
std::vector<std::string> split_unescaped(std::string_view value, char separator);

}  // namespace pemrik_core::ingest::calendar
