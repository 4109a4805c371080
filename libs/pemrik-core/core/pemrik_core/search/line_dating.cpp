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

bool same_ascii_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

template <std::size_t N> std::optional<unsigned> index_in(const std::array<std::string_view, N>& names, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i)
    if (same_ascii_letters(word, names[i])) return static_cast<unsigned>(i);
  return std::nullopt;
}

// A whole text as a signed 32-bit decimal number: an optional sign, then digits.
std::optional<std::int32_t> whole_int(std::string_view text) {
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

// The first four words of a text (runs of anything but ASCII white space) and how many of
// those there are; a heading is read from no more.
struct FirstWords {
  std::array<std::string_view, 4> words;
  std::size_t count = 0;
};

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

FirstWords first_words(std::string_view text) {
  FirstWords out;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end && out.count < out.words.size()) {
    while (at < end && is_space(*at)) ++at;
    const char* const start = at;
    while (at < end && !is_space(*at)) ++at;
    if (at > start) out.words[out.count++] = std::string_view(start, static_cast<std::size_t>(at - start));
  }
  return out;
}

// A day's number: an optional "+", then digits, as an unsigned number.
std::optional<unsigned> day_number(std::string_view word) {
  if (word.starts_with("+")) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
  }
  return static_cast<unsigned>(value);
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

bool LineDater::heading(std::string_view line) {
  if (line.size() <= 2 || !line.starts_with("## ")) return false;
  const auto [words, count] = first_words(line.substr(3));
  if (count < 3) return false;
  const auto weekday_index = index_in(kWeekdays, words[0]);
  const auto day = day_number(words[1]);
  const auto month_index = index_in(kMonths, words[2]);
  if (!weekday_index || !day || !month_index) return false;
  std::int32_t y = 0;
  if (const auto named = count >= 4 ? whole_int(words[3]) : std::nullopt) {
    y = *named;
  } else if (has_year_) {
    y = year_;
  } else {
    return false;
  }
  // Monday is day 0 here; the calendar counts from Sunday.
  const weekday wanted{(*weekday_index + 1) % 7};
  const month m{*month_index + 1};
  std::optional<Day> found;
  for (const std::int64_t candidate : {std::int64_t{y}, std::int64_t{y} - 1, std::int64_t{y} + 1}) {
    if (candidate < -32767 || candidate > 32767) continue;
    const Day d{std::chrono::year{static_cast<int>(candidate)}, m, std::chrono::day{std::min(*day, 255u)}};
    if (*day <= 31 && d.ok() && weekday(sys_days(d)) == wanted) {
      found = d;
      break;
    }
  }
  if (!found && y >= -32767 && y <= 32767 && *day <= 31) {
    const Day d{std::chrono::year{y}, m, std::chrono::day{*day}};
    if (d.ok()) found = d;
  }
  current_ = found;
  return current_.has_value();
}

When LineDater::when(std::string_view line) const {
  if (current_) {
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
          return When{local_days(*current_) + hours(hour) + minutes(minute), true};
      }
    }
    return When{local_days(*current_), false};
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
