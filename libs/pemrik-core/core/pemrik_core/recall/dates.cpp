/*
 * Turns written dates into a day and seconds, and writes those numbers back in one normal form.
 * Reading tries the full RFC 3339 form first, then a day alone, then a day and a clock time
 * without a zone. The small readers check bounds and ranges and tell where they stopped, so that a
 * text with anything left over gives nothing. Clock times are kept as written, never moved between
 * zones. Writing fills fixed-width digits by hand and turns to fmt where a number does not fit.
 */
#include "pemrik_core/recall/dates.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_core::recall {
namespace {

using namespace std::chrono;

// Reads digits at s[at..at+n) as a number.
std::optional<unsigned> digits(std::string_view s, std::size_t at, std::size_t n) {
  // Callers may ask for digits past the end of a short text: this bound gives them nothing instead
  // of a read outside it.
  if (at + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return v;
}

// "YYYY-MM-DD" at the start of s.
std::optional<year_month_day> day_at(std::string_view s) {
  auto y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
  if (!y || !m || !d || s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  year_month_day ymd{year{static_cast<int>(*y)}, month{*m}, day{*d}};
  // Digits and hyphens alone do not make a day: 2023-02-29 gets this far and is turned away here.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// "HH:MM" or "HH:MM:SS" at s[at..]; gives the time and where it ends.
std::optional<std::pair<seconds, std::size_t>> time_at(std::string_view s, std::size_t at, bool need_seconds,
                                                       bool allow_seconds) {
  auto h = digits(s, at, 2), mi = digits(s, at + 3, 2);
  // The order matters: once the minutes have been read, s[at + 2] is known to lie inside the text.
  if (!h || !mi || s[at + 2] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  std::size_t end = at + 5;
  unsigned sec = 0;
  if (allow_seconds && end < s.size() && s[end] == ':') {
    auto sc = digits(s, end + 1, 2);
    // Sixty passes in any minute, not just the day's last, and carries over in the sum below:
    // 10:20:60 gives 10:21:00.
    if (!sc || *sc > 60) return std::nullopt;
    sec = *sc;
    end += 3;
  } else if (need_seconds) {
    return std::nullopt;
  }
  return std::pair{hours{*h} + minutes{*mi} + seconds{sec}, end};
}

// Writes `value` as `width` digits at `out`; false when it does not fit.
bool put_digits(char* out, long long value, int width) {
  if (value < 0) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  // Digits left over mean the value was too wide: 12345 at width 4 writes 2345 and leaves 1, so
  // the caller must drop what was written.
  return value == 0;
}

// Every passage of a log gets a date, so dates are written digit by digit rather than
// through the formatting library; years outside 0..9999 take the library's way.
std::string day_text(year_month_day d) {
  const int y = static_cast<int>(d.year());
  const unsigned m = static_cast<unsigned>(d.month()), dd = static_cast<unsigned>(d.day());
  char text[10] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0};
  if (put_digits(text, y, 4) && put_digits(text + 5, m, 2) && put_digits(text + 8, dd, 2))
    return std::string(text, sizeof text);
  return fmt::format("{:04}-{:02}-{:02}", y, m, dd);
}

std::string date_time_text(year_month_day d, seconds t) {
  const hh_mm_ss<seconds> hms{t};
  const auto h = hms.hours().count(), mi = hms.minutes().count(), sec = hms.seconds().count();
  std::string out = day_text(d);
  char text[9] = {'T', 0, 0, ':', 0, 0, ':', 0, 0};
  if (put_digits(text + 1, h, 2) && put_digits(text + 4, mi, 2) && put_digits(text + 7, sec, 2))
    return out.append(text, sizeof text);
  return fmt::format("{}T{:02}:{:02}:{:02}", out, h, mi, sec);
}

PassageDate timed_date(year_month_day d, seconds t) { return PassageDate{local_days{d}, t, true}; }

std::optional<PassageDate> rfc3339(std::string_view s) {
  const auto d = day_at(s);
  if (!d || s.size() < 19 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  const auto t = time_at(s, 11, true, true);
  if (!t) return std::nullopt;
  std::size_t at = t->second;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A point needs at least one digit after it. The fraction is then dropped, as the time keeps
    // whole seconds.
    if (at == start) return std::nullopt;
  }
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    // The offset must be well formed but is not applied: 10:20:30+02:00 stays 10:20:30, the
    // writer's own clock.
    auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    at += 6;
  } else {
    // Without a zone this is no RFC 3339 time; `read_date` goes on to try the forms that have
    // none.
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  return timed_date(*d, t->first);
}

}  // namespace

PassageDate local_date(search::LocalTime at) {
  // Rounding down, not towards zero, keeps the time of day from being negative before 1970: an
  // hour before the epoch is 1969-12-31 at 23:00.
  const auto d = std::chrono::floor<std::chrono::days>(at);
  return PassageDate{d, at - d, true};
}

PassageDate day_date(std::chrono::year_month_day d) { return PassageDate{std::chrono::local_days{d}, std::chrono::seconds{0}, false}; }

std::string PassageDate::text() const {
  return timed ? date_time_text(std::chrono::year_month_day{day}, time) : day_text(std::chrono::year_month_day{day});
}

std::optional<std::chrono::year_month_day> PassageDate::bounded_day() const {
  const std::chrono::year_month_day d{day};
  const int y = static_cast<int>(d.year());
  if (y < 0 || y > 9999 || !d.ok()) return std::nullopt;
  return d;
}

std::optional<PassageDate> read_date(std::string_view input) {
  const std::string_view s = unicode::trim(input);
  if (auto r = rfc3339(s)) return r;
  const auto d = day_at(s);
  if (!d) return std::nullopt;
  if (s.size() == 10) return day_date(*d);
  // A day was read and the length is not ten, so s[10] exists. A "T" without a zone ends here;
  // just the space form goes on.
  if (s[10] != ' ') return std::nullopt;
  // A time counts only when it ends where the text does. "2024-03-05 10:20" fails this line for
  // want of seconds and matches the next, ending at 16.
  if (auto t = time_at(s, 11, true, true); t && t->second == s.size()) return timed_date(*d, t->first);
  if (auto t = time_at(s, 11, false, false); t && t->second == s.size()) return timed_date(*d, t->first);
  return std::nullopt;
}

std::optional<std::string> date(std::string_view input) {
  const auto read = read_date(input);
  if (!read) return std::nullopt;
  return read->text();
}

}  // namespace pemrik_core::recall
