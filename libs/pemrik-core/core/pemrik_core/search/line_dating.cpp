#include "pemrik_core/search/line_dating.hpp"

#include "pemrik_core/frontmatter.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace pemrik_core::search {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 7> kWeekdays = {"monday", "tuesday", "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed 32-bit decimal number from `at` to the next white space or the end, which `at` is
// left on: an optional sign, then digits; nothing when the word is other.
std::optional<std::int32_t> read_int(const char*& at, const char* end) {
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  const char* const digits = at;
  std::int64_t value = 0;
  for (; at < end && !is_space(*at); ++at) {
    if (!is_digit(*at)) return std::nullopt;
    value = value * 10 + (*at - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (at == digits) return std::nullopt;
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A whole text as a signed 32-bit decimal number: an optional sign, then digits.
std::optional<std::int32_t> whole_int(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  const auto value = read_int(at, end);
  return at == end ? value : std::nullopt;
}

// The first four characters of a text as a year: four digits, or a sign and three digits.
std::optional<std::int32_t> leading_year(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  if (text.size() > 4 && (static_cast<unsigned char>(text[4]) & 0xC0) == 0x80) return std::nullopt;
  const std::string_view head = text.substr(0, 4);
  const bool signed_form = head[0] == '+' || head[0] == '-';
  if (head.substr(signed_form ? 1 : 0).find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return whole_int(head);
}

std::optional<std::int32_t> header_year(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto v = value.get<std::int64_t>();
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(v);
    return std::nullopt;
  }
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return static_cast<std::int32_t>(v);
    return std::nullopt;
  }
  if (value.is_string()) return whole_int(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::int32_t> candidate_year(const std::vector<std::string>& names,
                                           const std::map<std::string, nlohmann::json>* headers) {
  if (headers) {
    if (auto it = headers->find("year"); it != headers->end())
      if (auto y = header_year(it->second)) return y;
    if (auto it = headers->find("month"); it != headers->end() && it->second.is_string())
      if (auto y = leading_year(it->second.get_ref<const std::string&>())) return y;
  }
  if (!names.empty())
    if (auto y = leading_year(names.back())) return y;
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (it->size() == 4)
      if (auto y = leading_year(*it)) return y;
  return std::nullopt;
}

// A word of ASCII letters, case folded, as one number: five bits a letter (1 to 26), so
// words of up to nine letters each have their own.
constexpr std::uint64_t letters_key(std::string_view word) {
  std::uint64_t key = 0;
  for (const char c : word) key = key * 32 + static_cast<std::uint64_t>((c | 0x20) - 'a' + 1);
  return key;
}

// The key of the letters from `at` to the next white space or the end, which `at` is left
// on; 0, no name's, when the word holds other than letters or is longer than any name.
inline std::uint64_t read_letters(const char*& at, const char* end) {
  std::uint64_t key = 0;
  std::size_t length = 0;
  for (; at < end; ++at) {
    // Only 'A'..'Z' and 'a'..'z' land on 'a'..'z' with the case bit set.
    const auto letter = static_cast<unsigned char>((*at | 0x20) - 'a');
    if (letter > 25) {
      if (is_space(*at)) break;
      return 0;
    }
    if (++length > 9) return 0;
    key = key * 32 + letter + 1;
  }
  return key;
}

template <std::size_t N> constexpr std::array<std::uint64_t, N> keys_of(const std::array<std::string_view, N>& names) {
  std::array<std::uint64_t, N> keys{};
  for (std::size_t i = 0; i < N; ++i) keys[i] = letters_key(names[i]);
  return keys;
}
constexpr auto kWeekdayKeys = keys_of(kWeekdays);
constexpr auto kMonthKeys = keys_of(kMonths);

// Monday is 0; 7 for no weekday's key.
inline unsigned weekday_of(std::uint64_t key) {
  unsigned i = 0;
  while (i < kWeekdayKeys.size() && key != kWeekdayKeys[i]) ++i;
  return i;
}

// January is 1; 0 for no month's key.
inline unsigned month_of(std::uint64_t key) {
  for (unsigned i = 0; i < kMonthKeys.size(); ++i)
    if (key == kMonthKeys[i]) return i + 1;
  return 0;
}

constexpr std::uint64_t kNoDay = ~std::uint64_t{0};

// A day's number from `at` to the next white space or the end: an optional "+", then
// digits, as an unsigned number; kNoDay when the word is none.
inline std::uint64_t read_day(const char*& at, const char* end) {
  if (at < end && *at == '+') ++at;
  const char* const digits = at;
  std::uint64_t value = 0;
  for (; at < end && !is_space(*at); ++at) {
    if (!is_digit(*at)) return kNoDay;
    value = value * 10 + static_cast<unsigned>(*at - '0');
    if (value > std::numeric_limits<unsigned>::max()) return kNoDay;
  }
  return at == digits ? kNoDay : value;
}

const char* skip_space(const char* at, const char* end) {
  while (at < end && is_space(*at)) ++at;
  return at;
}

// The words of a heading as read: its weekday (Monday 0), day's number, month (January 1)
// and, when its fourth word is a whole number, the year it names.
struct HeadingWords {
  unsigned weekday = 0;
  std::uint64_t day = 0;
  unsigned month = 0;
  std::optional<std::int32_t> year;
};

// Any line that begins with "## ", word by word: false when it is no heading. Out of line, to
// leave the usual heading's path small.
[[gnu::noinline]] bool read_words(std::string_view line, HeadingWords& words) {
  const char* at = line.data() + 3;
  const char* const end = line.data() + line.size();
  at = skip_space(at, end);
  words.weekday = weekday_of(read_letters(at, end));
  if (words.weekday == kWeekdayKeys.size()) return false;
  at = skip_space(at, end);
  words.day = read_day(at, end);
  if (words.day == kNoDay) return false;
  at = skip_space(at, end);
  if (at == end) return false;
  words.month = month_of(read_letters(at, end));
  if (words.month == 0) return false;
  at = skip_space(at, end);
  words.year = read_int(at, end);
  return true;
}

// Two bytes by their low five bits, the same for a letter in either case: the entry of a
// table of names by two of their letters. Other bytes land on some entry too, so a name found
// there is still compared in full.
constexpr unsigned letters_entry(char a, char b) {
  return (static_cast<unsigned char>(a) & 31u) << 5 | (static_cast<unsigned char>(b) & 31u);
}
using NamesByLetters = std::array<std::uint8_t, 1024>;

// The index plus one of each of `names` at the entry of its letters at `first` and `first + 1`.
template <std::size_t N>
constexpr NamesByLetters names_by_letters(const std::array<std::string_view, N>& names, std::size_t first) {
  NamesByLetters table{};
  for (std::size_t i = 0; i < N; ++i) table[letters_entry(names[i][first], names[i][first + 1])] = static_cast<std::uint8_t>(i + 1);
  return table;
}
constexpr std::size_t names_in(const NamesByLetters& table) {
  std::size_t count = 0;
  for (const auto entry : table) count += entry != 0;
  return count;
}
constexpr auto kWeekdayByLetters = names_by_letters(kWeekdays, 0);  // "mo", "tu", "we", ...
constexpr auto kMonthByLetters = names_by_letters(kMonths, 1);      // "an", "eb", "ar", ...
static_assert(names_in(kWeekdayByLetters) == kWeekdays.size() && names_in(kMonthByLetters) == kMonths.size(),
              "each name has letters of its own");

// The first eight letters of a name (all of most) as they lie in memory, and the bytes they
// fill, to compare them with a text in one step.
struct NameBytes {
  std::uint64_t letters = 0;
  std::uint64_t mask = 0;
};
template <std::size_t N> constexpr std::array<NameBytes, N> bytes_of(const std::array<std::string_view, N>& names) {
  std::array<NameBytes, N> bytes{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t at = 0; at < names[i].size() && at < 8; ++at) {
      bytes[i].letters |= std::uint64_t{static_cast<unsigned char>(names[i][at])} << (8 * at);
      bytes[i].mask |= std::uint64_t{0xFF} << (8 * at);
    }
  if constexpr (std::endian::native == std::endian::big)
    for (auto& b : bytes) b = {std::byteswap(b.letters), std::byteswap(b.mask)};
  return bytes;
}
constexpr auto kWeekdayBytes = bytes_of(kWeekdays);
constexpr auto kMonthBytes = bytes_of(kMonths);

template <std::size_t N> constexpr std::size_t longest(const std::array<std::string_view, N>& names) {
  std::size_t most = 0;
  for (const auto name : names) most = std::max(most, name.size());
  return most;
}
constexpr std::size_t kLongestWeekday = longest(kWeekdays);

// Whether the text at `at` holds `name`'s lower-case letters in either case: for a letter,
// only that letter in one of its cases has the case bit set to it.
inline bool name_at(const char* at, const char* end, std::string_view name, NameBytes bytes) {
  static_assert(std::max(kLongestWeekday, longest(kMonths)) <= 9, "a name is eight letters and one more at most");
  const auto left = static_cast<std::size_t>(end - at);
  if (left < 8) [[unlikely]] {
    // A short month that ends the line.
    if (left < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if ((at[i] | 0x20) != name[i]) return false;
    return true;
  }
  std::uint64_t text = 0;
  std::memcpy(&text, at, 8);
  if (((text | 0x2020202020202020u) & bytes.mask) != bytes.letters) return false;
  return name.size() <= 8 || (left > 8 && (at[8] | 0x20) == name[8]);
}

// Four digits as their number, or nothing: each byte's high half must be 3, and stay 3 with 6
// added, which leaves only '0' to '9'.
inline std::optional<std::int32_t> four_digits(const char* at) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, at, 4);
  if ((bytes & 0xF0F0F0F0u) != 0x30303030u || ((bytes + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u)
    return std::nullopt;
  return (at[0] - '0') * 1000 + (at[1] - '0') * 100 + (at[2] - '0') * 10 + (at[3] - '0');
}

enum class Shape { kUsual, kNoHeading, kOther };

// The heading as dating imports write it, "## Monday 4 March 2024" or "## Monday 4 March":
// one space between the words, a day of one or two digits, and nothing after the month or a
// space and a year of four digits that ends the word. These are read here in one pass; a
// first word that begins no weekday is no heading; any other line is left to `read_words`.
[[gnu::always_inline]] inline Shape read_usual_words(std::string_view line, HeadingWords& words) {
  // The shortest usual heading leaves room for the longest weekday, its space and two bytes.
  constexpr std::size_t kShortest = std::string_view("## Monday 1 May").size();
  static_assert(kShortest >= 3 + kLongestWeekday + 3);
  if (line.size() < kShortest) return Shape::kOther;
  const char* at = line.data() + 3;
  const char* const end = line.data() + line.size();
  const unsigned weekday = kWeekdayByLetters[letters_entry(at[0], at[1])];
  // White space first is for `read_words` to skip; any other word that no weekday begins
  // with those two bytes is none.
  if (weekday == 0) return is_space(at[0]) ? Shape::kOther : Shape::kNoHeading;
  words.weekday = weekday - 1;
  const std::string_view weekday_name = kWeekdays[words.weekday];
  if (!name_at(at, end, weekday_name, kWeekdayBytes[words.weekday]) || at[weekday_name.size()] != ' ')
    return Shape::kOther;
  at += weekday_name.size() + 1;
  if (!is_digit(at[0])) return Shape::kOther;
  words.day = static_cast<unsigned>(at[0] - '0');
  ++at;
  if (is_digit(at[0])) {
    words.day = words.day * 10 + static_cast<unsigned>(at[0] - '0');
    if (++at == end) return Shape::kOther;
  }
  if (*at++ != ' ' || end - at < 3) return Shape::kOther;
  words.month = kMonthByLetters[letters_entry(at[1], at[2])];
  if (words.month == 0 || !name_at(at, end, kMonths[words.month - 1], kMonthBytes[words.month - 1]))
    return Shape::kOther;
  at += kMonths[words.month - 1].size();
  if (at == end) {
    words.year.reset();
    return Shape::kUsual;
  }
  if (end - at < 5 || at[0] != ' ' || (end - at > 5 && !is_space(at[5]))) return Shape::kOther;
  words.year = four_digits(at + 1);
  return words.year ? Shape::kUsual : Shape::kOther;
}

constexpr bool calendar_year(std::int64_t y) { return y >= -32767 && y <= 32767; }

constexpr bool leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// One year of the 400-year cycle after which weekdays and leap days repeat: the weekday of
// its 1 January (Monday 0), and whether it, the year before and the year after have a 29
// February.
struct CycleYear {
  std::uint8_t first_weekday;
  bool leap_before, leap, leap_after;
};
constexpr std::array<CycleYear, 400> kCycle = [] {
  std::array<CycleYear, 400> cycle{};
  unsigned weekday = 5;  // 1 January 2000, the first year of a cycle, was a Saturday
  for (unsigned y = 0; y < 400; ++y) {
    cycle[y] = {static_cast<std::uint8_t>(weekday), leap(y + 399), leap(y), leap(y + 1)};
    weekday = (weekday + (leap(y) ? 366 : 365)) % 7;
  }
  return cycle;
}();

// A year the calendar holds, or one just past it, in the cycle: moved past zero by whole
// cycles, which change no day's weekday or leap day.
constexpr unsigned in_cycle(std::int64_t y) { return static_cast<unsigned>(y + 400 * 100) % 400; }

constexpr std::array<std::uint8_t, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr unsigned month_days(bool leap, unsigned m) { return m == 2 && leap ? 29 : kMonthDays[m - 1]; }

// Days from 1 January to the first of each month in a year with no leap day, less whole weeks.
constexpr std::array<std::uint8_t, 12> kMonthStarts = [] {
  std::array<std::uint8_t, 12> starts{};
  for (unsigned m = 1, days = 0; m < 12; ++m) starts[m] = static_cast<std::uint8_t>((days += kMonthDays[m - 1]) % 7);
  return starts;
}();

// The weekday of a day of the year (Monday 0).
constexpr unsigned weekday_on(CycleYear year, unsigned m, unsigned d) {
  return (year.first_weekday + kMonthStarts[m - 1] + (m > 2 && year.leap ? 1 : 0) + d - 1) % 7;
}

// The day the words name: the named year (else the file's) if the weekday is its, else the
// year before or after whose it is, else the named year with no weekday of its own; nothing
// for a day no calendar holds. The same date a year later is 365 days on, 366 across a 29
// February: one or two weekdays.
[[gnu::always_inline]] inline std::optional<Day> day_named(const HeadingWords& words, std::int64_t y) {
  if (words.day < 1 || words.day > 31 || y < -32768 || y > 32768) [[unlikely]]
    return std::nullopt;
  const auto d = static_cast<unsigned>(words.day);
  const unsigned m = words.month;
  const auto day_in = [&](std::int64_t picked) {
    return Day{std::chrono::year{static_cast<int>(picked)}, month{m}, std::chrono::day{d}};
  };
  if (!calendar_year(y)) [[unlikely]] {
    // A year just past the calendar's: only its neighbour inside may be taken.
    const std::int64_t inside = y < 0 ? y + 1 : y - 1;
    const CycleYear year = kCycle[in_cycle(inside)];
    if (d > month_days(year.leap, m) || weekday_on(year, m, d) != words.weekday) return std::nullopt;
    return day_in(inside);
  }
  const CycleYear year = kCycle[in_cycle(y)];
  const unsigned weekday = weekday_on(year, m, d);
  const unsigned shift = words.weekday >= weekday ? words.weekday - weekday : words.weekday + 7 - weekday;
  // The 29 February, if any, between the date and the same date a year before, and after.
  const bool leap_back = m > 2 ? year.leap : year.leap_before;
  const bool leap_on = m > 2 ? year.leap_after : year.leap;
  if (shift == 6 - static_cast<unsigned>(leap_back)) {
    if (calendar_year(y - 1) && d <= month_days(year.leap_before, m)) return day_in(y - 1);
  } else if (shift == 1 + static_cast<unsigned>(leap_on)) {
    if (calendar_year(y + 1) && d <= month_days(year.leap_after, m)) return day_in(y + 1);
  }
  if (d > month_days(year.leap, m)) return std::nullopt;
  return day_in(y);
}

}  // namespace

LineDater::LineDater(const std::vector<std::string>& names, const std::map<std::string, nlohmann::json>* headers,
                     std::optional<LocalTime> base)
    : base_(base) {
  const auto candidate = candidate_year(names, headers);
  if (candidate && *candidate >= 1900 && *candidate <= 2200) {
    has_year_ = true;
    year_ = *candidate;
  } else if (base_) {
    has_year_ = true;
    year_ = static_cast<int>(year_month_day(floor<days>(*base_)).year());
  }
}

// A line that begins with "## ".
bool LineDater::read_heading(std::string_view line) {
  // The first three words must be a weekday, a day's number and a month; any other line is
  // no heading and leaves the day as it was. A fourth word that is a whole number names the
  // year; else the file's, if any.
  HeadingWords words;
  const Shape shape = read_usual_words(line, words);
  if (shape == Shape::kNoHeading || (shape == Shape::kOther && !read_words(line, words))) return false;
  if (!words.year && !has_year_) return false;
  current_ = day_named(words, words.year ? *words.year : year_);
  return current_.has_value();
}

// A line that begins with "## ", read as `read_heading` reads it.
bool LineDater::reads_day(std::string_view line) const {
  HeadingWords words;
  const Shape shape = read_usual_words(line, words);
  if (shape == Shape::kNoHeading || (shape == Shape::kOther && !read_words(line, words))) return false;
  if (!words.year && !has_year_) return false;
  const std::int64_t y = words.year ? *words.year : year_;
  // Every month has its first 28 days in every year, so such a day is one whichever year its
  // weekday picks (the one named, or the year before or after, inside the calendar).
  if (words.day >= 1 && words.day <= 28 && calendar_year(y)) return true;
  return day_named(words, y).has_value();
}

When LineDater::when_on(std::string_view line, const std::optional<Day>& day) const {
  if (day) {
    // "- 9:15 · " or "- 09:15 · ": a timed entry.
    std::size_t i = 2;
    if (line.starts_with("- ")) {
      std::size_t digits = 0;
      while (i < line.size() && digits < 2 && line[i] >= '0' && line[i] <= '9') ++i, ++digits;
      const std::string_view rest = line.substr(i);
      if (digits >= 1 && rest.size() >= 3 && rest[0] == ':' && rest[1] >= '0' && rest[1] <= '9' && rest[2] >= '0' &&
          rest[2] <= '9' && rest.substr(3).starts_with(" \u00B7 ")) {
        const int hour = digits == 1 ? line[2] - '0' : (line[2] - '0') * 10 + (line[3] - '0');
        const int minute = (rest[1] - '0') * 10 + (rest[2] - '0');
        if (hour <= 23 && minute < 60)
          return When{local_days(*day) + hours(hour) + minutes(minute), true};
      }
    }
    return When{local_days(*day), false};
  }
  return When{base_, false};
}

std::optional<std::vector<std::optional<Day>>> line_days(const VPath& path, std::string_view text) {
  const std::map<std::string, nlohmann::json>* headers = nullptr;
  const auto document = frontmatter::parse(text);
  if (document) headers = &document->fields;
  LineDater dater(path.names(), headers, std::nullopt);
  std::vector<std::optional<Day>> days;
  bool any = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    any = dater.heading(line) || any;
    days.push_back(dater.current());
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (!any) return std::nullopt;
  return days;
}

}  // namespace pemrik_core::search
