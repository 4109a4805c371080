/*
 * Reads an exported chat in two passes. The first cuts the text into lines, normalises each one
 * and tries the header pattern: a match starts a new Raw entry, and a line without one is appended
 * to the entry before it. With the dates collected, one date order is chosen for the whole file,
 * because a single date such as 03/04/24 cannot tell day from month. The second pass then turns
 * each entry's three numbers into a date, drops entries whose date or time is impossible, and
 * splits the sender from the body.
 */
#include "pemrik_core/ingest/whatsapp_text.hpp"

#include "pemrik_core/ingest/fixed_pattern.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace pemrik_core::ingest::whatsapp {
namespace {

// Groups are read by number in read_header and parse_chat, so another capturing group would shift
// them: 1 to 3 are the date, 4 and 5 hour and minute, 6 the optional seconds, 7 the "a" or "p" of
// the marker, 8 the rest. "[12/31/23, 9:05:07 PM] Ann: Hi" gives 12, 31, 23, 9, 05, 07, P and
// "Ann: Hi". The pattern is built once, on first use.
const FixedPattern& header() {
  static const FixedPattern pattern(
      "(?i)^\\[?(\\d{1,4})[-/.] ?(\\d{1,4})[-/.] ?(\\d{1,4})\\.?,? \\D{0,5}?(\\d{1,2})[.:](\\d{2})"
      "(?:[.:](\\d{2}))?(?: ?([ap])\\.? ?m\\.?)?\\]?(?: -|:)? (.*)$");
  return pattern;
}

constexpr std::string_view kLeftToRight = "\u200e";
constexpr std::string_view kRightToLeft = "\u200f";
constexpr std::string_view kByteOrder = "\ufeff";

enum class Meridiem { None, Am, Pm };

// A message whose date is still three numbers in file order; which of them is the day is known
// only after date_order has seen the whole file.
struct Raw {
  std::string text;
  // The header line before NFC but with its spaces already made plain; set only when NFC changed
  // the line.
  std::optional<std::string> raw_line;
  std::array<std::uint32_t, 3> numbers{};
  std::uint32_t hour = 0, minute = 0, second = 0;
  bool four_digit_first = false;
  Meridiem meridiem = Meridiem::None;
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// U+00A0, U+2007 and U+202F (the narrow space iPhones put before AM and PM) as plain spaces.
std::string plain_spaces(std::string_view line) {
  // The pattern accepts just the plain space, so "9:05" and "PM" joined by U+202F would not match
  // without this. The length tests come before the look at later bytes, so a sequence cut off at
  // the end of the line is copied as it is.
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0xA0) {
      out += ' ';
      ++i;
    } else if (c == 0xE2 && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(line[i + 2]) == 0x87 || static_cast<unsigned char>(line[i + 2]) == 0xAF)) {
      out += ' ';
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

// Loops because marks can be stacked in any order. The header pattern is anchored at the start, so
// one mark left there would hide a message. The result points into the argument, which must
// outlive it.
std::string_view without_leading_marks(std::string_view text) {
  for (;;) {
    if (text.starts_with(kLeftToRight)) text.remove_prefix(kLeftToRight.size());
    else if (text.starts_with(kRightToLeft)) text.remove_prefix(kRightToLeft.size());
    else if (text.starts_with(kByteOrder)) text.remove_prefix(kByteOrder.size());
    else return text;
  }
}

std::optional<std::uint32_t> ascii_number(std::string_view digits) {
  // Nine digits reach at most 999,999,999, which fits 32 bits, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The header of a message line, read from the line without its leading marks.
std::optional<Raw> read_header(std::string_view line) {
  const auto match = header().find(line);
  if (!match) return std::nullopt;
  Raw raw;
  std::array<std::uint32_t, 5> read{};
  for (std::size_t group = 1; group <= 5; ++group) {
    auto number = ascii_number(match->group(line, group));
    // One unreadable number makes the whole line no header, and parse_chat then treats it as a
    // continuation of the message before.
    if (!number) return std::nullopt;
    read[group - 1] = *number;
  }
  raw.numbers = {read[0], read[1], read[2]};
  raw.hour = read[3];
  raw.minute = read[4];
  if (match->has(6)) {
    auto second = ascii_number(match->group(line, 6));
    if (!second) return std::nullopt;
    raw.second = *second;
  }
  if (match->has(7)) {
    const auto letter = match->group(line, 7);
    raw.meridiem = letter == "p" || letter == "P" ? Meridiem::Pm : Meridiem::Am;
  }
  raw.four_digit_first = match->group(line, 1).size() == 4;
  raw.text = std::string(match->group(line, 8));
  return raw;
}

// 24 becomes 2024 and 99 becomes 2099; 1999 stays.
std::uint32_t full_year(std::uint32_t year) { return year < 100 ? year + 2000 : year; }

// Takes the strongest evidence first: a number too large for a month or day settles the order at
// once, then the sequence of the dates is weighed, and last comes the guess from the AM or PM
// marker.
DateOrder date_order(const std::vector<Raw>& raws) {
  const bool marker = std::any_of(raws.begin(), raws.end(), [](const Raw& r) { return r.meridiem != Meridiem::None; });
  const auto fallback = marker ? DateOrder::MonthFirst : DateOrder::DayFirst;
  if (std::any_of(raws.begin(), raws.end(), [](const Raw& r) { return r.four_digit_first || r.numbers[0] > 31; }))
    return DateOrder::YearFirst;
  // Past the year test the first number is at most 31, so 13 to 31 can only be a day: 31/12/23
  // makes the whole file day first.
  if (std::any_of(raws.begin(), raws.end(), [](const Raw& r) { return r.numbers[0] > 12; })) return DateOrder::DayFirst;
  if (std::any_of(raws.begin(), raws.end(), [](const Raw& r) { return r.numbers[1] > 12; })) return DateOrder::MonthFirst;
  if (raws.size() < 2) return fallback;

  // Messages normally run forward in time, so the reading with fewer backward steps wins. For
  // 9/1/24, 10/1/24, 1/2/24, day first never goes back, while month first falls from October to
  // January once: day first is chosen.
  std::uint64_t back_day_first = 0, back_month_first = 0;
  std::uint64_t moves_first = 0, moves_second = 0;
  for (std::size_t i = 1; i < raws.size(); ++i) {
    const auto& a = raws[i - 1].numbers;
    const auto& b = raws[i].numbers;
    const auto ya = full_year(a[2]), yb = full_year(b[2]);
    if (std::tuple(yb, b[1], b[0]) < std::tuple(ya, a[1], a[0])) ++back_day_first;
    if (std::tuple(yb, b[0], b[1]) < std::tuple(ya, a[0], a[1])) ++back_month_first;
    // For a tie: the day changes more from message to message than the month. 3/5, 4/5, 5/5 runs
    // forward either way, but the first number moves by 2 and the second by 0, so the first is the
    // day. The larger number comes first in each subtraction because unsigned values would wrap.
    moves_first += a[0] > b[0] ? a[0] - b[0] : b[0] - a[0];
    moves_second += a[1] > b[1] ? a[1] - b[1] : b[1] - a[1];
  }
  if (back_day_first != back_month_first)
    return back_day_first < back_month_first ? DateOrder::DayFirst : DateOrder::MonthFirst;
  if (moves_second < moves_first) return DateOrder::DayFirst;
  if (moves_first < moves_second) return DateOrder::MonthFirst;
  return fallback;
}

std::optional<WallClock> clock_of(const Raw& raw, DateOrder order) {
  std::uint32_t day = 0, month = 0, year = 0;
  switch (order) {
    case DateOrder::DayFirst: day = raw.numbers[0], month = raw.numbers[1], year = raw.numbers[2]; break;
    case DateOrder::MonthFirst: month = raw.numbers[0], day = raw.numbers[1], year = raw.numbers[2]; break;
    case DateOrder::YearFirst: year = raw.numbers[0], month = raw.numbers[1], day = raw.numbers[2]; break;
  }
  year = full_year(year);
  // Must come before the chrono types are built: they need not keep values above 255, so a large
  // number could turn into a valid day. Zero passes here and is refused by ok(), as is 30
  // February.
  if (day >= 32 || month >= 13) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                         std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  auto hour = raw.hour;
  // 9 PM becomes 21 and 12 PM stays 12; 12 AM becomes 0.
  if (raw.meridiem == Meridiem::Pm && hour < 12) hour += 12;
  if (raw.meridiem == Meridiem::Am && hour == 12) hour = 0;
  if (hour >= 24 || raw.minute >= 60 || raw.second >= 60) return std::nullopt;
  return WallClock{date, hour, raw.minute, raw.second};
}

std::string_view trim_name(std::string_view text) {
  for (;;) {
    if (text.starts_with(' ')) text.remove_prefix(1);
    else if (text.starts_with(kLeftToRight)) text.remove_prefix(kLeftToRight.size());
    else if (text.starts_with(kRightToLeft)) text.remove_prefix(kRightToLeft.size());
    else if (text.ends_with(' ')) text.remove_suffix(1);
    else if (text.ends_with(kLeftToRight)) text.remove_suffix(kLeftToRight.size());
    else if (text.ends_with(kRightToLeft)) text.remove_suffix(kRightToLeft.size());
    else return text;
  }
}

bool looks_like_name(std::string_view candidate) {
  if (candidate.empty()) return false;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
  // so an accented letter of two bytes counts once.
  std::size_t characters = 0;
  for (char c : candidate)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  if (characters > 60) return false;
  // Quotation marks point to a system line. In: Ann named the group "Trip: Rome", the text before
  // the first colon and space contains a quote, so it is not taken for a sender.
  return candidate.find('"') == std::string_view::npos && candidate.find("\u201c") == std::string_view::npos &&
         candidate.find("\u201d") == std::string_view::npos;
}

}  // namespace

Authored split_author(std::string_view text) {
  const auto line_end = text.find('\n');
  const auto first = text.substr(0, line_end);
  std::string_view candidate;
  std::size_t body_start = 0;
  // The first separator counts, so "Ann: note: milk" gives the sender Ann and the body "note:
  // milk".
  if (const auto colon = first.find(": "); colon != std::string_view::npos) {
    candidate = first.substr(0, colon);
    body_start = colon + 2;
  } else if (first.ends_with(':')) {
    candidate = first.substr(0, first.size() - 1);
    // The body is empty, or begins with the line break when more lines follow.
    body_start = first.size();
  } else {
    return {std::nullopt, std::string(text)};
  }
  candidate = trim_name(candidate);
  if (!looks_like_name(candidate)) return {std::nullopt, std::string(text)};
  return {std::string(candidate), std::string(text.substr(body_start))};
}

std::vector<Message> parse_chat(std::string_view text) {
  std::vector<Raw> raws;
  std::size_t start = 0;
  // A final line break ends the last line; it starts no empty one.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // The "or equal" lets an empty last line through: "a", break, break loses one break above and
  // still gives "a" and an empty line.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = text.substr(start, end - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    std::string line = plain_spaces(piece);
    std::string normal = is_ascii(line) ? line : vpath::nfc(line);
    // The marks are removed for the header test alone; a continuation line is appended with its
    // own.
    if (auto raw = read_header(without_leading_marks(normal))) {
      if (normal != line) raw->raw_line = std::move(line);
      raws.push_back(std::move(*raw));
    } else if (!raws.empty()) {
      raws.back().text += '\n';
      raws.back().text += normal;
    }
    if (end == text.size()) break;
    start = end + 1;
  }

  const auto order = date_order(raws);
  std::vector<Message> out;
  out.reserve(raws.size());
  for (auto& raw : raws) {
    const auto time = clock_of(raw, order);
    // Drops the continuation lines of the message too, since they are already part of its text.
    if (!time) continue;
    auto split = split_author(raw.text);
    Message message{std::move(split.body), std::move(split.author), std::nullopt, *time};
    // Reads the sender again from the line before NFC. When just the body differed, both spellings
    // agree and raw_author stays empty.
    if (raw.raw_line) {
      const auto line = without_leading_marks(*raw.raw_line);
      if (const auto match = header().find(line)) {
        auto spelled = split_author(match->group(line, 8)).author;
        if (spelled && spelled != message.author) message.raw_author = std::move(spelled);
      }
    }
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace pemrik_core::ingest::whatsapp
