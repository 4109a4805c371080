/*
 * Takes calendar and contact files apart line by line. unfold has to run on the raw bytes before
 * decode: a fold may fall inside a multi-byte character, and decode would then find invalid UTF-8
 * and read the whole text as ISO 8859-1. parse_line leaves the value escaped, so that
 * split_unescaped can still tell a separator from an escaped one.
 */
#include "pemrik_core/ingest/read/calendar.hpp"

#include "pemrik_core/unicode.hpp"

#include <algorithm>

namespace pemrik_core::ingest::calendar {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::vector<std::string> Line::param_values(std::string_view wanted) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : params) {
    if (key != wanted) continue;
    std::size_t start = 0;
    for (;;) {
      const auto comma = value.find(',', start);
      // Without a further comma the count is huge, and substr cuts it down to the end of the
      // value.
      const auto piece = unicode::trim(std::string_view(value).substr(start, comma - start));
      if (!piece.empty()) out.emplace_back(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

std::string unfold(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Copied a run at a time, up to each line break followed by a blank (with the CR before it).
  std::size_t copied = 0;
  for (auto at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    if (at + 1 >= bytes.size() || !is_blank(bytes[at + 1])) continue;
    // The CR goes with the fold, but only if it lies in the part not copied yet: "SUM\r\n MARY"
    // becomes "SUMMARY".
    const auto cut = at > copied && bytes[at - 1] == '\r' ? at - 1 : at;
    out.append(bytes.substr(copied, cut - copied));
    copied = at + 2;
    ++at;
  }
  out.append(bytes.substr(std::min(copied, bytes.size())));
  return out;
}

std::string decode(std::string_view bytes) {
  std::string out;
  if (unicode::is_valid_utf8(bytes)) {
    out.assign(bytes);
  } else {
    out.reserve(bytes.size() * 2);
    // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
    for (const char c : bytes) unicode::append_utf8(out, static_cast<unsigned char>(c));
  }
  if (out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
  return out;
}

// "item1.TEL;TYPE=cell:123" gives group "item1", name "TEL", the parameter TYPE with "cell", and
// the value "123".
std::optional<Line> parse_line(std::string_view text) {
  const auto separator = text.find_first_of(":;");
  if (separator == std::string_view::npos) return std::nullopt;
  const auto whole_name = unicode::trim(text.substr(0, separator));
  Line line;
  const auto dot = whole_name.rfind('.');
  if (dot != std::string_view::npos) {
    line.group = unicode::ascii_lower(whole_name.substr(0, dot));
    line.name = unicode::ascii_upper(whole_name.substr(dot + 1));
  } else {
    line.name = unicode::ascii_upper(whole_name);
  }
  if (line.name.empty()) return std::nullopt;
  for (const char c : line.name)
    if (!is_name_char(c)) return std::nullopt;

  std::size_t at = separator;
  // On each turn `at` stands on a ":" or ";" outside quotes. The first such colon starts the
  // value, and later colons belong to it; a line that ends before one is no content line.
  while (at < text.size()) {
    if (text[at] == ':') {
      line.value.assign(text.substr(at + 1));
      return line;
    }
    // A parameter: its name runs to "=", ":" or ";".
    const auto name_end = text.find_first_of("=:;", at + 1);
    const auto name = unicode::ascii_upper(unicode::trim(text.substr(at + 1, name_end - at - 1)));
    if (name_end == std::string_view::npos || text[name_end] != '=') {
      // A bare parameter, as in "TEL;HOME:123", is kept as a TYPE with the value "HOME".
      if (!name.empty()) line.params.emplace_back("TYPE", name);
      if (name_end == std::string_view::npos) return std::nullopt;
      at = name_end;
      continue;
    }
    std::string value;
    bool quoted = false;
    std::size_t i = name_end + 1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && (c == ':' || c == ';')) break;
      value += c;
    }
    line.params.emplace_back(name, std::move(value));
    at = i;
  }
  return std::nullopt;
}

std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t copied = 0;
  // Going on after the whole pair keeps the second of two backslashes from starting a new one. A
  // lone backslash at the end stays.
  for (auto at = value.find('\\'); at != std::string_view::npos && at + 1 < value.size(); at = value.find('\\', at + 2)) {
    out.append(value.substr(copied, at - copied));
    const char next = value[at + 1];
    out += next == 'n' || next == 'N' ? '\n' : next;
    copied = at + 2;
  }
  out.append(value.substr(copied));
  return out;
}

std::vector<std::string> split_unescaped(std::string_view value, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The pair is copied whole and unescaped with its piece: "a\,b,c" split at "," gives "a,b" and
    // "c".
    if (value[i] == '\\') {
      piece += value[i];
      if (i + 1 < value.size()) piece += value[++i];
      continue;
    }
    if (value[i] == separator) {
      pieces.push_back(unescape(piece));
      piece.clear();
      continue;
    }
    piece += value[i];
  }
  pieces.push_back(unescape(piece));
  return pieces;
}

// The pointer leads into the caller's lines and is good only as long as they are; null when no
// line has the name.
const Line* first(std::span<const Line> lines, std::string_view name) {
  for (const auto& line : lines)
    if (line.name == name) return &line;
  return nullptr;
}

std::optional<std::string> first_param(const Line& line, std::string_view name) {
  for (const auto& [key, value] : line.params)
    if (key == name) return value;
  return std::nullopt;
}

}  // namespace pemrik_core::ingest::calendar
