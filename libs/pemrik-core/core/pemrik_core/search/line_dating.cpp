#include "pemrik_core/search/line_dating.hpp"

#include "pemrik_core/frontmatter.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace pemrik_core::search {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 7> kWeekdays = {"monday", "tuesday", "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};

// A whole text as a signed 32-bit decimal number: an optional sign, then digits.
inline std::optional<std::int32_t> whole_int(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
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

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
    if (*at < '0' || *at > '9') return kNoDay;
    value = value * 10 + static_cast<unsigned>(*at - '0');
    if (value > std::numeric_limits<unsigned>::max()) return kNoDay;
  }
  return at == digits ? kNoDay : value;
}

const char* skip_space(const char* at, const char* end) {
  while (at < end && is_space(*at)) ++at;
  return at;
}

constexpr bool calendar_year(std::int64_t y) { return y >= -32767 && y <= 32767; }

// A year from one before the calendar's first to one after its last as the same year of a
// later 400-year cycle, past zero: whole cycles change no day's weekday or leap day.
constexpr unsigned cycle_year(std::int64_t y) { return static_cast<unsigned>(y + 400 * 100); }

constexpr bool leap(unsigned c) { return c % 4 == 0 && (c % 100 != 0 || c % 400 == 0); }

constexpr std::array<unsigned char, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr unsigned month_days(unsigned c, unsigned m) { return m == 2 && leap(c) ? 29 : kMonthDays[m - 1]; }

// The weekday of a day, Sunday 0, from the days its cycle has had since 1 March of its first
// year (years counted from March, as leap days end them).
constexpr unsigned weekday_on(unsigned c, unsigned m, unsigned d) {
  if (m <= 2) --c;
  const unsigned yoe = c % 400;
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (doe + 3) % 7;  // 1 March of the cycle's first year is a Wednesday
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
  // no heading and leaves the day as it was.
  const char* at = line.data() + 3;
  const char* const end = line.data() + line.size();
  at = skip_space(at, end);
  const unsigned weekday_index = weekday_of(read_letters(at, end));
  if (weekday_index == kWeekdayKeys.size()) [[unlikely]] return false;
  at = skip_space(at, end);
  const std::uint64_t day = read_day(at, end);
  if (day == kNoDay) [[unlikely]] return false;
  at = skip_space(at, end);
  if (at == end) [[unlikely]] return false;
  const unsigned m = month_of(read_letters(at, end));
  if (m == 0) [[unlikely]] return false;
  // A fourth word that is a whole number names the year; else the file's year, if any.
  at = skip_space(at, end);
  const char* year_end = at;
  while (year_end < end && !is_space(*year_end)) ++year_end;
  std::int64_t y = 0;
  if (const auto named = whole_int(std::string_view(at, static_cast<std::size_t>(year_end - at)))) {
    y = *named;
  } else if (has_year_) {
    y = year_;
  } else {
    return false;
  }
  // The named year if the weekday is its, else the year before or after whose it is, else
  // the named year with no weekday of its own; a day no calendar holds clears the day. The
  // same date a year later is 365 days on, 366 across a 29 February: one or two weekdays.
  const auto d = static_cast<unsigned>(day);
  if (day < 1 || day > 31 || y < -32768 || y > 32768) [[unlikely]] {
    current_.reset();
    return false;
  }
  const unsigned wanted = (weekday_index + 1) % 7;
  std::int64_t picked = y;
  if (calendar_year(y)) [[likely]] {
    const unsigned c = cycle_year(y);
    const unsigned shift = (wanted + 7 - weekday_on(c, m, d)) % 7;
    if (shift == 6 - static_cast<unsigned>(leap(m > 2 ? c : c - 1))) picked = y - 1;
    else if (shift == 1 + static_cast<unsigned>(leap(m > 2 ? c + 1 : c))) picked = y + 1;
    if (picked != y && (!calendar_year(picked) || d > month_days(cycle_year(picked), m))) picked = y;
  } else {
    // A year just past the calendar's: only its neighbour inside may be taken.
    picked = y < 0 ? y + 1 : y - 1;
    const unsigned c = cycle_year(picked);
    if (d > month_days(c, m) || weekday_on(c, m, d) != wanted) picked = y;
  }
  if (!calendar_year(picked) || d > month_days(cycle_year(picked), m)) {
    current_.reset();
    return false;
  }
  current_ = Day{std::chrono::year{static_cast<int>(picked)}, month{m}, std::chrono::day{d}};
  return true;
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
