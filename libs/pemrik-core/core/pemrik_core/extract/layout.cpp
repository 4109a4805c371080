/*
 * Turns raw pieces of document text into one plain-text shape: trimmed lines, headed sections,
 * tab-separated rows, and numbers and times as text. A table goes into Rows cell by cell, left to
 * right, with end_row between rows; finish closes the last row and moves the text out. That text
 * can then go to add_section, which tidies it before deciding whether the heading is written at
 * all. Calls share no state beyond the caller's output string and the fields of a Rows object.
 */
#include "pemrik_core/extract/layout.hpp"

#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace pemrik_core::extract::office {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return trim_end(text);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checked before multiplying, so the value can't wrap: 18446744073709551615 is accepted, one
    // more gives nullopt.
    if (value > (UINT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string tidy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank_seen = false;
  std::size_t start = 0;
  // With <= the piece after a final line feed is still visited, as an empty line; start then
  // passes the size and the loop ends.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_end(text.substr(start, end - start));
    if (line.empty()) {
      // A blank line is only remembered here and written once a filled line follows, so blanks at
      // either end vanish.
      if (!out.empty()) blank_seen = true;
    } else {
      if (blank_seen) out += '\n';
      out.append(line);
      out += '\n';
      blank_seen = false;
    }
    start = end + 1;
  }
  out.resize(trim_end(out).size());
  return out;
}

void add_section(std::string& out, std::optional<std::string_view> heading, std::string_view text) {
  std::string tidied = tidy(text);
  if (tidied.empty()) return;
  if (!out.empty()) out += '\n';
  if (heading) {
    out += '[';
    out.append(*heading);
    out += "]\n";
  }
  out += tidied;
  out += '\n';
}

void push_reference(std::string& out, std::string_view name) {
  if (name == "lt") out += '<';
  else if (name == "gt") out += '>';
  else if (name == "amp") out += '&';
  else if (name == "apos") out += '\'';
  else if (name == "quot") out += '"';
  else if (name.size() >= 2 && name[0] == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    if (digits[0] == 'x') {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return;
    std::uint32_t code = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return;
      code = code * base + d;
      // Checking after each digit also keeps the 32-bit code from overflowing on a long run of
      // digits.
      if (code > 0x10FFFF) return;
    }
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return;
    unicode::append_utf8(out, code);
  }
}

std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (is_space(c)) {
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

void Rows::cell(std::uint64_t column, std::string_view text) {
  if (trim(text).empty()) return;
  // The first cell gets one tab for each column before it; a later cell gets its separator plus
  // one tab per skipped column. Cells in columns 0 and 3 are thus parted by 1 + 2 = 3 tabs. A
  // column below next_column_ counts as no gap.
  std::uint64_t gap = has_cell_ ? (column > next_column_ ? column - next_column_ : 0) : column;
  if (has_cell_) line_ += '\t';
  line_.append(static_cast<std::size_t>(std::min<std::uint64_t>(gap, 64)), '\t');
  for (char c : text) line_ += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  has_cell_ = true;
  next_column_ = column == UINT64_MAX ? column : column + 1;
}

void Rows::end_row() {
  if (has_cell_) {
    while (!line_.empty() && line_.back() == '\t') line_.pop_back();
    finished_ += line_;
    finished_ += '\n';
  }
  has_cell_ = false;
  next_column_ = 0;
  line_.clear();
}

std::string Rows::finish() && {
  end_row();
  return std::move(finished_);
}

std::string number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Below 1e15 the cast to int64 can't overflow, and it also turns -0.0 into a plain 0.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) return fmt::format("{}", static_cast<std::int64_t>(x));
  std::string text = fmt::format("{:.10f}", x);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A tiny negative such as -1e-12 is formatted as -0.0000000000 and cut to -0 by the steps above.
  if (text == "-0") text = "0";
  return text;
}

std::string clock(double days) {
  double seconds = std::round(days * 86400.0);
  std::uint64_t s = 0;
  // Negative and NaN input stays at 0 and shows as 00:00. Huge input is capped because casting a
  // double beyond the uint64 range is undefined. 1.5 days is 129600 seconds, shown as 36:00.
  if (seconds > 0) s = seconds >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(seconds);
  std::uint64_t hours = s / 3600, minutes = (s / 60) % 60, rest = s % 60;
  if (rest != 0) return fmt::format("{:02}:{:02}:{:02}", hours, minutes, rest);
  return fmt::format("{:02}:{:02}", hours, minutes);
}

}  // namespace pemrik_core::extract::office
