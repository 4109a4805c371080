#include "pemrik_core/calendar.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

namespace pemrik_core::calendar {

// Howard Hinnant's civil-calendar algorithms, on plain integers.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string civil_date(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

namespace {

// Reads the time zone again only when TZ changed since the last reading on this thread:
// tzset looks at the zone file on every call, which in a loop over messages cost more than
// the conversion itself. Each reading gets a new number, so what was worked out from an
// earlier zone can tell it is stale.
thread_local std::uint64_t zone_reading = 0;
void refresh_zone() {
  thread_local bool had = false;
  thread_local std::string last;
  const char* now = std::getenv("TZ");
  if (zone_reading != 0 && had == (now != nullptr) && (!now || last == now)) return;
  ::tzset();
  ++zone_reading;
  had = now != nullptr;
  last = now ? now : "";
}

std::optional<LocalTime> libc_local_time(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return std::nullopt;
  LocalTime out;
  out.year = parts.tm_year + 1900;
  out.month = static_cast<unsigned>(parts.tm_mon + 1);
  out.day = static_cast<unsigned>(parts.tm_mday);
  out.hour = static_cast<unsigned>(parts.tm_hour);
  out.minute = static_cast<unsigned>(parts.tm_min);
  out.second = static_cast<unsigned>(parts.tm_sec);
  out.weekday = static_cast<unsigned>(parts.tm_wday);
  out.offset = parts.tm_gmtoff;
  return out;
}

// The local zone's offset through each UTC day seen on this thread, when it is the same at
// the day's first and last second (no zone changes twice within a day); absent for a day
// with a change, which libc then converts second by second. Imports convert a local time
// for every entry, and localtime_r takes a lock and walks the zone's rules each time.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kCachedFrom = -62135596800;  // 0001-01-01
constexpr std::int64_t kCachedTo = 253402214400;    // 9999-12-31
std::optional<std::int64_t> day_offset(std::int64_t day) {
  thread_local std::unordered_map<std::int64_t, std::optional<std::int64_t>> offsets;
  thread_local std::uint64_t reading = 0;
  if (reading != zone_reading) {
    offsets.clear();
    reading = zone_reading;
  }
  if (const auto known = offsets.find(day); known != offsets.end()) return known->second;
  if (offsets.size() > 100'000) offsets.clear();
  const auto first = libc_local_time(day * kDay), last = libc_local_time(day * kDay + kDay - 1);
  std::optional<std::int64_t> same;
  if (first && last && first->offset == last->offset) same = first->offset;
  offsets.emplace(day, same);
  return same;
}

// The local time in the zone of the last reading: each public call reads TZ once, not
// once for every conversion it makes (getenv walks the whole environment).
std::optional<LocalTime> zone_local_time(std::int64_t seconds) {
  if (seconds < kCachedFrom || seconds >= kCachedTo) return libc_local_time(seconds);
  const auto day = seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
  const auto offset = day_offset(day);
  if (!offset) return libc_local_time(seconds);
  using namespace std::chrono;
  const sys_seconds wall{std::chrono::seconds{seconds + *offset}};
  const auto date_days = floor<days>(wall);
  const year_month_day date{date_days};
  const hh_mm_ss clock{wall - date_days};
  LocalTime out;
  out.year = static_cast<int>(date.year());
  out.month = static_cast<unsigned>(date.month());
  out.day = static_cast<unsigned>(date.day());
  out.hour = static_cast<unsigned>(clock.hours().count());
  out.minute = static_cast<unsigned>(clock.minutes().count());
  out.second = static_cast<unsigned>(clock.seconds().count());
  out.weekday = weekday{date_days}.c_encoding();
  out.offset = *offset;
  return out;
}

}  // namespace

std::optional<LocalTime> local_time(std::int64_t seconds) {
  refresh_zone();
  return zone_local_time(seconds);
}

std::optional<std::int64_t> from_local(std::chrono::year_month_day date, unsigned hour,
                                       unsigned minute, unsigned second) {
  if (!date.ok()) return std::nullopt;
  refresh_zone();
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  // The wall-clock time read as UTC; the answer lies within a day of it. Each offset in force
  // from a day before to a day after is tried, and a reading that shows the same wall-clock
  // time again is kept, the earliest of them; none when the clock skips that time.
  const std::int64_t wall = std::chrono::sys_days{date}.time_since_epoch().count() * kDay +
                            std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  std::optional<std::int64_t> best;
  for (const std::int64_t probe : {wall - kDay, wall, wall + kDay}) {
    const auto around = zone_local_time(probe);
    if (!around) continue;
    const std::int64_t t = wall - around->offset;
    if (best && t >= *best) continue;
    const auto back = zone_local_time(t);
    if (!back || back->year != year || back->month != month || back->day != day || back->hour != hour ||
        back->minute != minute || back->second != second)
      continue;
    best = t;
  }
  return best;
}

std::string_view weekday_name(unsigned weekday) {
  static constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
  return kNames[weekday % 7];
}

std::string_view month_name(unsigned month) {
  static constexpr std::string_view kNames[] = {"January", "February", "March",     "April",
                                                "May",     "June",     "July",      "August",
                                                "September", "October", "November", "December"};
  return (month >= 1 && month <= 12) ? kNames[month - 1] : std::string_view{};
}

std::string rfc3339_local(std::int64_t seconds) {
  refresh_zone();
  return local_time_text(seconds).value_or(std::string());
}

std::optional<std::string> local_time_text(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return std::nullopt;
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  const int year = local.tm_year + 1900;
  if (year < 0 || year > 9999)
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", year, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  // Every listing row has one, so the common four-digit year is written digit by digit.
  char text[] = "0000-00-00T00:00:00+00:00";
  const auto put = [&](std::size_t at, long value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  put(5, local.tm_mon + 1, 2);
  put(8, local.tm_mday, 2);
  put(11, local.tm_hour, 2);
  put(14, local.tm_min, 2);
  put(17, local.tm_sec, 2);
  text[19] = offset < 0 ? '-' : '+';
  put(20, minutes / 60 % 100, 2);
  put(23, minutes % 60, 2);
  return std::string(text, sizeof text - 1);
}

std::array<std::string, 3> date_parts(std::chrono::year_month_day date) {
  return {fmt::format("{:04}", static_cast<int>(date.year())),
          fmt::format("{:02}", static_cast<unsigned>(date.month())),
          fmt::format("{:02}", static_cast<unsigned>(date.day()))};
}

}  // namespace pemrik_core::calendar
