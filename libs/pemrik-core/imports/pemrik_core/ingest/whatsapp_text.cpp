/*
 * Cuts a chat file into messages in one pass and settles the dates afterwards. The constructor
 * cleans each line, looks for a date and time at its start, and either opens an entry or extends
 * the last one, with the texts laid end to end in one buffer. Date numbers stay undecided until
 * the last line is read, because the order of day, month and year is judged over the whole file;
 * entries with an impossible date or time are then removed. Sender, body and clock are worked out
 * on access, from the buffer and that order.
 */
#include "pemrik_core/ingest/whatsapp_text.hpp"

#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace pemrik_core::ingest::whatsapp {
namespace {

// Groups 1 to 3 are the date numbers, 4 and 5 the hour and minute, 6 the optional seconds, 7 the
// letter of AM or PM. "[31/12/23, 9:05:07 PM] Ann: hi" gives 31, 12, 23, 9, 05, 07 and P;
// "31/12/23, 21:05 - Ann: hi" leaves 6 and 7 unset. Both patterns share the macro so that their
// group numbers agree.
#define PEMRIK_HEADER                                                                                \
  "(?i)^\\[?(\\d{1,4})[-/.] ?(\\d{1,4})[-/.] ?(\\d{1,4})\\.?,? \\D{0,5}?(\\d{1,2})[.:](\\d{2})" \
  "(?:[.:](\\d{2}))?(?: ?([ap])\\.? ?m\\.?)?\\]?(?: -|:)? "
// A message line: its date and time, then the rest of the line (group 8).
const FixedPattern& header() {
  static const FixedPattern pattern(PEMRIK_HEADER "(.*)$");
  return pattern;
}
// The same without the rest: the rest matches `(.*)$` whenever it is valid UTF-8 (the line
// holds no line break), and then the match of the date and time is the same, found without
// reading the whole line.
const FixedPattern& header_start() {
  static const FixedPattern pattern(PEMRIK_HEADER);
  return pattern;
}
#undef PEMRIK_HEADER

// The header's match and the rest of the line after it.
std::optional<std::pair<FixedPattern::Match, std::string_view>> find_header(std::string_view line) {
  if (auto start = header_start().find(line)) {
    const auto rest = line.substr(start->end());
    if (unicode::is_valid_utf8(rest)) return std::pair{*start, rest};
  }
  // When the rest is not valid UTF-8, the full pattern decides. Either way the returned text is a
  // view into `line`, which must outlive it.
  auto whole = header().find(line);
  if (!whole) return std::nullopt;
  return std::pair{*whole, whole->group(line, 8)};
}

constexpr std::string_view kLeftToRight = "\u200e";
constexpr std::string_view kRightToLeft = "\u200f";
constexpr std::string_view kByteOrder = "\ufeff";

using Entry = Chat::Entry;

// Entry flags.
constexpr std::uint8_t kFourDigitFirst = 1, kAm = 2, kPm = 4;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// U+00A0, U+2007 and U+202F (the narrow space iPhones put before AM and PM) as plain spaces.
std::string plain_spaces(std::string_view line) {
  // The header pattern accepts just a plain space before AM or PM, so this runs before matching.
  // The length checks let a sequence cut off at the end of the line through unchanged.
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

std::string_view without_leading_marks(std::string_view text) {
  // Marks can be stacked in any order, so this repeats until none leads. The header pattern is
  // anchored at the start, and one leftover mark would hide a message.
  for (;;) {
    if (text.starts_with(kLeftToRight)) text.remove_prefix(kLeftToRight.size());
    else if (text.starts_with(kRightToLeft)) text.remove_prefix(kRightToLeft.size());
    else if (text.starts_with(kByteOrder)) text.remove_prefix(kByteOrder.size());
    else return text;
  }
}

std::optional<std::uint32_t> ascii_number(std::string_view digits) {
  // Nine digits stay below 2^32, so the sum cannot overflow. A digit outside ASCII yields nothing,
  // and read_header then treats the line as no header.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The header of a message line, read from the line without its leading marks; the text
// after the header is left in `rest`.
std::optional<Entry> read_header(std::string_view line, std::string_view& rest) {
  const auto found = find_header(line);
  if (!found) return std::nullopt;
  const auto* match = &found->first;
  Entry entry;
  std::array<std::uint32_t, 6> read{};
  for (std::size_t group = 1; group <= 6; ++group) {
    // Seconds are optional: without group 6 the loop ends and read[5] keeps its zero.
    if (group == 6 && !match->has(6)) break;
    auto number = ascii_number(match->group(line, group));
    if (!number) return std::nullopt;
    read[group - 1] = *number;
  }
  // The pattern allows at most four digits for a date part and two for a time part.
  entry.numbers = {static_cast<std::uint16_t>(read[0]), static_cast<std::uint16_t>(read[1]),
                   static_cast<std::uint16_t>(read[2])};
  entry.hour = static_cast<std::uint8_t>(read[3]);
  entry.minute = static_cast<std::uint8_t>(read[4]);
  entry.second = static_cast<std::uint8_t>(read[5]);
  if (match->has(7)) {
    const auto letter = match->group(line, 7);
    entry.flags |= letter == "p" || letter == "P" ? kPm : kAm;
  }
  // The width is noted here because the number alone loses it: "2023" in first place marks a year,
  // and date_order relies on that.
  if (match->group(line, 1).size() == 4) entry.flags |= kFourDigitFirst;
  rest = found->second;
  return entry;
}

// Two-digit years land in 2000 to 2099: 23 becomes 2023, while 2023 stays as it is.
std::uint32_t full_year(std::uint32_t year) { return year < 100 ? year + 2000 : year; }

// Tries the strongest evidence first, and one telling message settles the whole file: a first
// number of four digits or above 31 is a year, a first number above 12 is a day, a second number
// above 12 means the month leads. If none applies, neighbouring messages are compared, and the
// AM/PM guess is the last resort.
DateOrder date_order(const std::vector<Entry>& raws) {
  const bool marker = std::any_of(raws.begin(), raws.end(), [](const Entry& r) { return (r.flags & (kAm | kPm)) != 0; });
  const auto fallback = marker ? DateOrder::MonthFirst : DateOrder::DayFirst;
  if (std::any_of(raws.begin(), raws.end(),
                  [](const Entry& r) { return (r.flags & kFourDigitFirst) != 0 || r.numbers[0] > 31; }))
    return DateOrder::YearFirst;
  if (std::any_of(raws.begin(), raws.end(), [](const Entry& r) { return r.numbers[0] > 12; })) return DateOrder::DayFirst;
  if (std::any_of(raws.begin(), raws.end(), [](const Entry& r) { return r.numbers[1] > 12; })) return DateOrder::MonthFirst;
  if (raws.size() < 2) return fallback;

  // Chats run forward in time, so the reading with fewer backward steps wins. For 3/4/24, 4/4/24,
  // 1/5/24, day first never goes back, while month first drops from 4 April to 5 January, so the
  // day is first.
  std::uint64_t back_day_first = 0, back_month_first = 0;
  std::uint64_t moves_first = 0, moves_second = 0;
  for (std::size_t i = 1; i < raws.size(); ++i) {
    const std::array<std::uint32_t, 3> a{raws[i - 1].numbers[0], raws[i - 1].numbers[1], raws[i - 1].numbers[2]};
    const std::array<std::uint32_t, 3> b{raws[i].numbers[0], raws[i].numbers[1], raws[i].numbers[2]};
    const auto ya = full_year(a[2]), yb = full_year(b[2]);
    if (std::tuple(yb, b[1], b[0]) < std::tuple(ya, a[1], a[0])) ++back_day_first;
    if (std::tuple(yb, b[0], b[1]) < std::tuple(ya, a[0], a[1])) ++back_month_first;
    // Unsigned numbers: the larger comes first in the subtraction, or it would wrap.
    moves_first += a[0] > b[0] ? a[0] - b[0] : b[0] - a[0];
    moves_second += a[1] > b[1] ? a[1] - b[1] : b[1] - a[1];
  }
  if (back_day_first != back_month_first)
    return back_day_first < back_month_first ? DateOrder::DayFirst : DateOrder::MonthFirst;
  // On a tie, the number that moves more is taken as the day. 3/4, 4/4, 5/4 moves the first by 2
  // and the second by 0, so the day is first.
  if (moves_second < moves_first) return DateOrder::DayFirst;
  if (moves_first < moves_second) return DateOrder::MonthFirst;
  return fallback;
}

std::optional<WallClock> clock_of(const Entry& raw, DateOrder order) {
  std::uint32_t day = 0, month = 0, year = 0;
  switch (order) {
    case DateOrder::DayFirst: day = raw.numbers[0], month = raw.numbers[1], year = raw.numbers[2]; break;
    case DateOrder::MonthFirst: month = raw.numbers[0], day = raw.numbers[1], year = raw.numbers[2]; break;
    case DateOrder::YearFirst: year = raw.numbers[0], month = raw.numbers[1], day = raw.numbers[2]; break;
  }
  year = full_year(year);
  // Checked before the chrono types are built, since they hold a day or month reliably just up to
  // 255. Zeros and dates such as 31 April are left to ok().
  if (day >= 32 || month >= 13) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                         std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  unsigned hour = raw.hour;
  // 9 PM becomes 21, 12 PM stays 12 and 12 AM becomes 0. An hour already above 12 is not shifted
  // again.
  if ((raw.flags & kPm) != 0 && hour < 12) hour += 12;
  if ((raw.flags & kAm) != 0 && hour == 12) hour = 0;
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
  std::size_t characters = 0;
  // Counts characters, not bytes, by passing over UTF-8 continuation bytes, so 60 accented letters
  // still fit.
  for (char c : candidate)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  if (characters > 60) return false;
  // Quotation marks betray system lines: in `Ann changed the subject to "Plan: B"` the part before
  // the colon would otherwise pass as a sender.
  return candidate.find('"') == std::string_view::npos && candidate.find("\u201c") == std::string_view::npos &&
         candidate.find("\u201d") == std::string_view::npos;
}

// The sender and the body as views into `text`.
struct Split {
  std::optional<std::string_view> author;
  std::string_view body;
};

Split split(std::string_view text) {
  // Searching the first line alone keeps a colon further down a message from making a sender.
  const auto line_end = text.find('\n');
  const auto first = text.substr(0, line_end);
  std::string_view candidate;
  std::size_t body_start = 0;
  if (const auto colon = first.find(": "); colon != std::string_view::npos) {
    candidate = first.substr(0, colon);
    // The first ": " counts, so "Ann: see: this" gives Ann and "see: this".
    body_start = colon + 2;
  } else if (first.ends_with(':')) {
    candidate = first.substr(0, first.size() - 1);
    // With "Ann:" alone on its line, the body starts at the line break that follows, which is
    // kept.
    body_start = first.size();
  } else {
    return {std::nullopt, text};
  }
  candidate = trim_name(candidate);
  if (!looks_like_name(candidate)) return {std::nullopt, text};
  return {candidate, text.substr(body_start)};
}

}  // namespace

Authored split_author(std::string_view text) {
  const auto got = split(text);
  return {got.author ? std::optional<std::string>(*got.author) : std::nullopt, std::string(got.body)};
}

Chat::Chat(std::string_view text) {
  // A final line break ends the last line; it starts no empty one.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // At most one message a line: reserved once, the list never moves while it grows.
  entries_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  texts_.reserve(text.size());
  std::size_t start = 0;
  std::string line, normal;
  // The bound includes the end so that an empty text still makes one pass; its empty line starts
  // no message and is dropped.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = text.substr(start, end - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    line = plain_spaces(piece);
    const bool ascii = is_ascii(line);
    if (!ascii) normal = vpath::nfc(line);
    // ASCII is already NFC, so normalising is skipped for it. `rest` will point into whichever
    // string is chosen here, and both are reused for the next line, so its text must be copied out
    // within this pass.
    const std::string& shown = ascii ? line : normal;
    std::string_view rest;
    if (auto entry = read_header(without_leading_marks(shown), rest)) {
      entry->start = texts_.size();
      entry->size = static_cast<std::uint32_t>(std::min<std::size_t>(rest.size(), kNone - 1));
      texts_.append(rest.substr(0, entry->size));
      // The sender as the file spells it, kept when it is not the NFC form.
      if (!ascii && normal != line) {
        // Normalising has replaced the file's spelling, for example an e with a separate accent by
        // a single é, so the header is searched again in the line from before it.
        const auto raw_line = without_leading_marks(line);
        if (const auto match = find_header(raw_line)) {
          const auto spelled = split(match->second).author;
          if (spelled && spelled != split(rest).author) {
            entry->raw_author = static_cast<std::uint32_t>(raw_authors_.size());
            raw_authors_.emplace_back(*spelled);
          }
        }
      }
      entries_.push_back(*entry);
    } else if (!entries_.empty()) {
      auto& last = entries_.back();
      // A message's text stops short of 4 GiB; what would go past is dropped.
      if (std::size_t{last.size} + 1 + shown.size() < kNone) {
        // Appending is correct because the last entry's text is also the end of the buffer;
        // nothing may be added to `texts_` between a message and its continuation lines.
        texts_ += '\n';
        texts_ += shown;
        last.size += static_cast<std::uint32_t>(1 + shown.size());
      }
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  // The order needs all entries, including those about to be removed. Removing them after the loop
  // also takes their continuation lines along, instead of joining these to the message before.
  // Their text stays in the buffer, so the other offsets remain valid.
  order_ = date_order(entries_);
  std::erase_if(entries_, [&](const Entry& entry) { return !clock_of(entry, order_); });
}

MessageView Chat::operator[](std::size_t i) const {
  const auto& entry = entries_[i];
  const auto got = split(std::string_view(texts_).substr(entry.start, entry.size));
  // The clock can be dereferenced because the constructor removed entries without one. `i` must be
  // below size(), and the views last no longer than this Chat.
  MessageView out{got.body, got.author, std::nullopt, *clock_of(entry, order_)};
  if (entry.raw_author != kNone) out.raw_author = raw_authors_[entry.raw_author];
  return out;
}

std::vector<Message> parse_chat(std::string_view text) {
  const Chat chat(text);
  std::vector<Message> out;
  out.reserve(chat.size());
  for (std::size_t i = 0; i < chat.size(); ++i) {
    const auto message = chat[i];
    // Copies are needed here, as the views end with the local `chat`.
    out.push_back(Message{std::string(message.text),
                          message.author ? std::optional<std::string>(*message.author) : std::nullopt,
                          message.raw_author ? std::optional<std::string>(*message.raw_author) : std::nullopt,
                          message.time});
  }
  return out;
}

}  // namespace pemrik_core::ingest::whatsapp
