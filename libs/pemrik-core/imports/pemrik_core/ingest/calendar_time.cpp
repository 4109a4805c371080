/*
 * Turns iCalendar dates, offsets, durations and repeat rules into dates, instants and words.
 * `when` tries the forms of a time in turn: a bare date, a trailing Z, a zone the file defines, a
 * UTC name, and last the computer's clock. For the file's zones `Zone::offset_at` searches a list
 * of offset changes that `transitions` builds per year from what `Observance::read` took from the
 * lines. Those lists are cached inside a const method, so the observances must be complete before
 * the first lookup, and threads that share a Zone need a lock.
 */
#include "pemrik_core/ingest/calendar_time.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace pemrik_core::ingest::calendar {

namespace {

using namespace std::chrono;

// Keeps the per-year transition lists of one zone bounded on hostile files.
constexpr std::size_t kCachedYears = 512;

std::string_view strip_trailing_z(std::string_view text) {
  while (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  return text;
}

// Reads the first eight characters and ignores what follows, so `date_time` can pass its whole
// text. Dates that don't exist, such as 20230229, are refused.
std::optional<year_month_day> date_of(std::string_view text) {
  const auto y = pemrik_core::calendar::digits_at(text, 0, 4);
  const auto m = pemrik_core::calendar::digits_at(text, 4, 2);
  const auto d = pemrik_core::calendar::digits_at(text, 6, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// "%Y%m%dT%H%M" and, when `with_seconds`, "%S" after it.
std::optional<LocalTime> date_time(std::string_view text, bool with_seconds) {
  // 13 characters reach as far as the minutes, "20240503T1030". A second of 60 is let through for
  // leap seconds: 23:59:60 comes out as midnight of the next day.
  if (text.size() < 13 || text[8] != 'T') return std::nullopt;
  const auto date = date_of(text);
  const auto h = pemrik_core::calendar::digits_at(text, 9, 2);
  const auto mi = pemrik_core::calendar::digits_at(text, 11, 2);
  const auto s = with_seconds ? pemrik_core::calendar::digits_at(text, 13, 2) : std::optional<int>(0);
  if (!date || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  return LocalTime{local_days(*date).time_since_epoch()} + hours{*h} + minutes{*mi} + seconds{*s};
}

std::optional<std::int64_t> signed_integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> unsigned_integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  if (text.empty() || text.front() == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives at least one piece, an empty one for empty text, which the callers that take front() rely
// on.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    out.push_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The date of the rule's transition in that year, if it has one.
std::optional<year_month_day> rule_date(const YearlyRule& rule, int y) {
  if (rule.month < 1 || rule.month > 12) return std::nullopt;
  const year_month first_of{year{y}, month{rule.month}};
  const auto last_day = static_cast<int>(static_cast<unsigned>(year_month_day_last{first_of / std::chrono::last}.day()));
  // A negative day counts from the end: in a 30-day month -1 is 30 and -30 is 1, while 0, 31 and
  // -31 give no date.
  const auto month_day = [&](int m) -> std::optional<year_month_day> {
    if (m < 0 && last_day + m + 1 >= 1) return year_month_day{first_of / day{static_cast<unsigned>(last_day + m + 1)}};
    if (m >= 1 && m <= last_day) return year_month_day{first_of / day{static_cast<unsigned>(m)}};
    return std::nullopt;
  };
  if (!rule.weekday) {
    if (rule.monthdays.empty()) return std::nullopt;
    return month_day(rule.monthdays.front());
  }
  const auto [ordinal, wanted] = *rule.weekday;
  // A weekday without a number needs month days to pick from: SU with 8 to 14 is the second
  // Sunday, the first listed day that falls on one.
  if (ordinal == 0) {
    for (int m : rule.monthdays)
      if (const auto date = month_day(m); date && weekday{sys_days{*date}} == wanted) return date;
    return std::nullopt;
  }
  const sys_days start{first_of / day{1}};
  const sys_days end{first_of / day{static_cast<unsigned>(last_day)}};
  sys_days found;
  if (ordinal > 0) {
    // Weekday differences wrap to 0 to 6 days. For the second Sunday of March 2024, the 1st is a
    // Friday, 2 days on is the 3rd, and 7 more give the 10th.
    found = start + (wanted - weekday{start}) + days{7ll * (ordinal - 1)};
  } else {
    // Counts back from the last day: 31 October 2024 is a Thursday, 4 days after the last Sunday,
    // the 27th. The wider type lets the smallest int be negated without overflow.
    found = end - (weekday{end} - wanted) - days{7ll * (-static_cast<std::int64_t>(ordinal) - 1)};
  }
  if (found < start || found > end) return std::nullopt;
  return year_month_day{found};
}

// The offset in force when the computer's clock reads that time, found from a nearby instant.
std::optional<std::int64_t> local_offset_near(std::int64_t seconds) {
  const auto local = pemrik_core::calendar::local_time(seconds);
  if (!local) return std::nullopt;
  return local->offset;
}

}  // namespace

std::optional<std::int32_t> offset_seconds(std::string_view text) {
  text = unicode::trim(text);
  if (text.empty()) return std::nullopt;
  std::int64_t sign = 1;
  if (text.front() == '+' || text.front() == '-') {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  // Keeping just the digits makes "+01:00" and "+0100" alike. "-0530" gives -(5 * 3600 + 30 * 60)
  // = -19800; digits after the sixth are ignored.
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() < 4) return std::nullopt;
  const auto two = [&](std::size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); };
  const std::int64_t secs = digits.size() >= 6 ? two(4) : 0;
  // An offset is hours 00-23, minutes and seconds 00-59: anything else is not one, and would
  // move every time of the zone by days.
  if (two(0) > 23 || two(2) > 59 || secs > 59) return std::nullopt;
  return static_cast<std::int32_t>(sign * (two(0) * 3600 + two(2) * 60 + secs));
}

std::optional<std::pair<int, weekday>> ordinal_weekday(std::string_view text) {
  text = unicode::trim(text);
  if (text.size() < 2) return std::nullopt;
  static constexpr std::array<std::string_view, 7> kCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  const auto code = std::ranges::find(kCodes, text.substr(text.size() - 2));
  if (code == kCodes.end()) return std::nullopt;
  // The list starts at Monday, std::chrono at Sunday as 0: SU has index 6, and (6 + 1) % 7 = 0.
  // "-1FR" gives -1 and Friday, while "FR" gives 0 for no number.
  const weekday day{static_cast<unsigned>((code - kCodes.begin() + 1) % 7)};
  auto rest = text.substr(0, text.size() - 2);
  while (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::pair{0, day};
  std::int32_t ordinal = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ordinal);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return std::pair{static_cast<int>(ordinal), day};
}

// Keys and values are upper-cased here, which the exact comparisons with "YEARLY" or "SU"
// elsewhere rest on. Pieces without '=' are dropped, and a repeated key keeps its last value.
RuleParts rule_parts(std::string_view value) {
  RuleParts parts;
  for (const auto piece : split(value, ';')) {
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    parts[unicode::ascii_upper(unicode::trim(piece.substr(0, equals)))] = unicode::ascii_upper(unicode::trim(piece.substr(equals + 1)));
  }
  return parts;
}

std::optional<LocalTime> local_date_time(std::string_view text) { return date_time(text, true); }

// Takes only yearly rules that name a month; for others the observance counts by its start and
// RDATEs alone. "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU" becomes month 3 with the second Sunday.
std::optional<YearlyRule> YearlyRule::read(const RuleParts& parts) {
  const auto freq = parts.find("FREQ");
  if (freq == parts.end() || freq->second != "YEARLY") return std::nullopt;
  const auto by_month = parts.find("BYMONTH");
  if (by_month == parts.end()) return std::nullopt;
  const auto month = unsigned_integer(unicode::trim(split(by_month->second, ',').front()));
  if (!month) return std::nullopt;
  YearlyRule rule;
  rule.month = *month;
  if (const auto by_day = parts.find("BYDAY"); by_day != parts.end())
    rule.weekday = ordinal_weekday(split(by_day->second, ',').front());
  if (const auto by_monthday = parts.find("BYMONTHDAY"); by_monthday != parts.end())
    for (const auto item : split(by_monthday->second, ','))
      if (const auto day = signed_integer(unicode::trim(item))) rule.monthdays.push_back(static_cast<int>(*day));
  if (const auto until = parts.find("UNTIL"); until != parts.end()) {
    const auto text = strip_trailing_z(until->second);
    // An UNTIL that is a bare date includes that whole day: 86399 seconds after midnight is
    // 23:59:59.
    rule.until = local_date_time(text);
    if (!rule.until)
      if (const auto date = date_of(text))
        rule.until = LocalTime{local_days(*date).time_since_epoch()} + seconds{86399};
  }
  if (!rule.weekday && rule.monthdays.empty()) return std::nullopt;
  return rule;
}

std::optional<Observance> Observance::read(std::span<const Line> lines) {
  const auto* start = first(lines, "DTSTART");
  const auto* to = first(lines, "TZOFFSETTO");
  if (start == nullptr || to == nullptr) return std::nullopt;
  Observance out;
  const auto begins = local_date_time(strip_trailing_z(unicode::trim(start->value)));
  const auto offset_to = offset_seconds(to->value);
  if (!begins || !offset_to) return std::nullopt;
  out.start = *begins;
  out.offset_to = *offset_to;
  for (const auto& line : lines) {
    if (line.name != "RDATE") continue;
    for (const auto piece : split(line.value, ','))
      if (const auto at = local_date_time(strip_trailing_z(unicode::trim(piece)))) out.rdates.push_back(*at);
  }
  const auto* from = first(lines, "TZOFFSETFROM");
  const auto offset_from = from ? offset_seconds(from->value) : std::nullopt;
  // Matters for times before the zone's first change. When it is missing, the zone is taken to
  // have had `offset_to` before that too.
  out.offset_from = offset_from.value_or(out.offset_to);
  for (const auto& line : lines) {
    if (line.name != "RRULE" || unicode::trim(line.value).empty()) continue;
    out.rule = YearlyRule::read(rule_parts(unicode::trim(line.value)));
    break;
  }
  return out;
}

// The list serves times in year y: it holds the starts and RDATEs of all observances, plus what
// their rules give around that year. The reference holds until a later call empties the cache.
const std::vector<Zone::Transition>& Zone::transitions(int y) const {
  if (const auto found = by_year_.find(y); found != by_year_.end()) return found->second;
  if (by_year_.size() >= kCachedYears) by_year_.clear();
  std::vector<Transition> list;
  std::size_t order = 0;
  for (const auto& observance : observances) {
    const auto note = [&](LocalTime at) {
      list.push_back(Transition{at.time_since_epoch().count(), order++, observance.offset_to});
    };
    note(observance.start);
    for (const auto at : observance.rdates) note(at);
    if (!observance.rule) continue;
    const auto start_day = floor<days>(observance.start);
    const auto time_of_day = observance.start - start_day;
    // The rule repeats the start's time of day. Dates before the start's day or past UNTIL don't
    // count, so an ended rule adds nothing for later years.
    const auto counted = [&](int year_of) -> std::optional<LocalTime> {
      const auto date = rule_date(*observance.rule, year_of);
      if (!date) return std::nullopt;
      const local_days d{local_days{*date}};
      if (d < start_day) return std::nullopt;
      if (observance.rule->until && d + time_of_day > *observance.rule->until) return std::nullopt;
      return d + time_of_day;
    };
    // A rule that has ended still holds its last transition, in the year of UNTIL or the one
    // before, however long ago that was.
    if (const auto& until = observance.rule->until) {
      // Both years are tried because UNTIL may come before the change in its own year: an October
      // rule that ends in April 2006 last changed in October 2005. Years from y - 1 on are left to
      // the loop below, or they would be noted twice.
      const int last = static_cast<int>(year_month_day{floor<days>(*until)}.year());
      for (const int year_of : {last - 1, last})
        if (year_of < y - 1)
          if (const auto at = counted(year_of)) note(*at);
    }
    // The year before is needed for times early in y: January still has the offset that was set
    // the autumn before.
    for (const int year_of : {y - 1, y})
      if (const auto at = counted(year_of)) note(*at);
  }
  // Latest time last; among equal times the earliest found last, so it wins.
  std::ranges::sort(list, [](const Transition& a, const Transition& b) {
    return a.at != b.at ? a.at < b.at : a.order > b.order;
  });
  return by_year_.emplace(y, std::move(list)).first->second;
}

std::int32_t Zone::offset_at(LocalTime at) const {
  if (observances.empty()) return 0;
  const int y = static_cast<int>(year_month_day{floor<days>(at)}.year());
  const auto& list = transitions(y);
  const auto t = at.time_since_epoch().count();
  // Finds the first change after t, so the one before it is in force, and a time equal to a change
  // already has the new offset. The search needs the list sorted by `at`.
  const auto after = std::ranges::upper_bound(list, t, {}, &Transition::at);
  if (after != list.begin()) return std::prev(after)->offset;
  const auto earliest = std::ranges::min_element(observances, {}, &Observance::start);
  return earliest->offset_from;
}

std::optional<EventTime> when(const Line& line, const Zones& zones) {
  auto v = unicode::trim(line.value);
  // With VALUE=DATE whatever follows the date is ignored, so "20240503T000000" is still the whole
  // day 3 May. Eight bare digits count as a date even without the parameter.
  if (const auto value = first_param(line, "VALUE"); value && unicode::ascii_iequal(*value, "DATE")) {
    if (v.size() < 8) return std::nullopt;
    const auto date = date_of(v.substr(0, 8));
    if (!date) return std::nullopt;
    return EventTime{*date};
  }
  if (v.size() == 8 && v.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto date = date_of(v);
    if (!date) return std::nullopt;
    return EventTime{*date};
  }
  bool utc = false;
  if (!v.empty() && (v.back() == 'Z' || v.back() == 'z')) {
    v.remove_suffix(1);
    utc = true;
  }
  auto parsed = date_time(v, true);
  if (!parsed) parsed = date_time(v, false);
  if (!parsed) return std::nullopt;
  // The clock reading counted as if it were UTC. Subtracting a zone's offset gives the real
  // instant: 10:30 at +0200 is 7200 seconds less, 08:30 UTC.
  const auto t = parsed->time_since_epoch().count();
  if (utc) return EventTime{sys_seconds{seconds{t}}};
  if (auto tzid = first_param(line, "TZID")) {
    auto name = unicode::trim(*tzid);
    while (name.starts_with('"')) name.remove_prefix(1);
    while (name.ends_with('"')) name.remove_suffix(1);
    // A zone the file defines goes before the UTC names. A TZID that is neither ends at the
    // computer's clock, like a time with no TZID.
    if (const auto zone = zones.find(name); zone != zones.end() && !zone->second.observances.empty())
      return EventTime{sys_seconds{seconds{t - zone->second.offset_at(*parsed)}}};
    static constexpr std::array<std::string_view, 8> kUtcNames = {
        "Coordinated Universal Time", "z", "gmt", "utc", "zulu", "etc/utc", "etc/gmt", "universal"};
    for (const auto utc_name : kUtcNames)
      if (unicode::ascii_iequal(name, utc_name)) return EventTime{sys_seconds{seconds{t}}};
  }
  return EventTime{from_local_clock(*parsed)};
}

// A time that the clocks skip moves on by the gap: where 02:00 jumps to 03:00 and the offset was
// +3600, 02:30 becomes 01:30 UTC, which the clock shows as 03:30. If no local offset can be found,
// the reading is taken as UTC.
sys_seconds from_local_clock(LocalTime at) {
  const auto t = at.time_since_epoch().count();
  const auto day_start = floor<days>(at);
  const year_month_day date{day_start};
  const auto in_day = (at - day_start).count();
  if (const auto found = pemrik_core::calendar::from_local(date, static_cast<unsigned>(in_day / 3600), static_cast<unsigned>(in_day / 60 % 60),
                                    static_cast<unsigned>(in_day % 60)))
    return sys_seconds{seconds{*found}};
  // In a gap the offset from before it holds: the one in force a day earlier.
  if (const auto before = local_offset_near(t - 86400); before && date.ok()) return sys_seconds{seconds{t - *before}};
  return sys_seconds{seconds{t}};
}

// "P1DT2H30M" gives 86400 + 7200 + 1800 = 95400. T is passed over, as M means minutes here
// wherever it stands. A negative duration doesn't start with P and gives none.
std::optional<std::int64_t> duration_seconds(std::string_view value) {
  value = unicode::trim(value);
  while (value.starts_with('+')) value.remove_prefix(1);
  if (!value.starts_with('P')) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t total = 0;
  std::string number;
  for (const char c : value.substr(1)) {
    if (c >= '0' && c <= '9') {
      number += c;
      continue;
    }
    if (c == 'T') continue;
    std::int64_t unit = 0;
    switch (c) {
      case 'D': unit = 86400; break;
      case 'H': unit = 3600; break;
      case 'M': unit = 60; break;
      case 'S': unit = 1; break;
      case 'W': unit = 604800; break;
      default: return std::nullopt;
    }
    if (number.empty()) return std::nullopt;
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // Dividing what is left of the range by the unit tests for overflow before the product and the
    // sum are formed.
    if (error != std::errc() || count > (kMax - total) / unit) return std::nullopt;
    total += count * unit;
    number.clear();
  }
  return total;
}

// "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=10" reads "repeats every 2 weeks on Monday and
// Wednesday, 10 times". A frequency other than the four below is shown as the raw rule.
std::string rule_in_words(std::string_view value) {
  const auto parts = rule_parts(value);
  const auto part = [&](std::string_view key) -> const std::string* {
    const auto found = parts.find(std::string(key));
    return found == parts.end() ? nullptr : &found->second;
  };
  std::uint32_t interval = 1;
  if (const auto* text = part("INTERVAL"))
    if (const auto n = unsigned_integer(*text); n && *n > 1) interval = *n;
  const auto* freq = part("FREQ");
  std::string_view unit;
  if (freq != nullptr) {
    if (*freq == "DAILY") unit = "day";
    if (*freq == "WEEKLY") unit = "week";
    if (*freq == "MONTHLY") unit = "month";
    if (*freq == "YEARLY") unit = "year";
  }
  if (unit.empty()) return fmt::format("repeats ({})", filing::doc::one_line(value));
  std::string out = interval > 1      ? fmt::format("repeats every {} {}s", interval, unit)
                    : unit == "day"   ? std::string("repeats daily")
                                      : fmt::format("repeats {}ly", unit);
  if (const auto* by_day = part("BYDAY")) {
    static constexpr std::array<std::string_view, 8> kOrdinals = {
        "the second to last ", "the last ", "", "the first ", "the second ", "the third ", "the fourth ", "the fifth "};
    std::vector<std::string> days;
    for (const auto item : split(*by_day, ',')) {
      const auto read = ordinal_weekday(item);
      if (!read) continue;
      // The ordinal plus 2 is the index: -1 gives 1, "the last "; 0 gives 2, the empty word. The
      // range test keeps the index inside the list.
      const auto words = read->first >= -2 && read->first <= 5 ? kOrdinals[static_cast<std::size_t>(read->first + 2)]
                                                               : std::string_view();
      days.push_back(fmt::format("{}{}", words, pemrik_core::calendar::weekday_name(read->second.c_encoding())));
    }
    if (!days.empty()) {
      std::string listed = days.back();
      if (days.size() > 1) {
        std::string head;
        for (std::size_t i = 0; i + 1 < days.size(); ++i) head += (i ? ", " : "") + days[i];
        listed = fmt::format("{} and {}", head, days.back());
      }
      out += " on " + listed;
    }
  } else if (const auto* by_monthday = part("BYMONTHDAY")) {
    std::string listed;
    for (const char c : *by_monthday) listed += c == ',' ? std::string(", ") : std::string(1, c);
    out += " on day " + listed;
  }
  if (const auto* count = part("COUNT")) out += fmt::format(", {} times", *count);
  if (const auto* until = part("UNTIL")) {
    // A made-up line lets `when` read UNTIL in any of its forms. A time with a Z is an instant and
    // is shown by its local date: 20240503T230000Z reads 4 May on a computer two hours ahead of
    // UTC.
    Line line;
    line.name = "UNTIL";
    line.value = *until;
    if (const auto read = when(line, Zones{})) {
      std::optional<year_month_day> date;
      if (const auto* whole = std::get_if<year_month_day>(&*read)) {
        date = *whole;
      } else if (const auto local = pemrik_core::calendar::local_time(std::get<sys_seconds>(*read).time_since_epoch().count())) {
        date = year_month_day{year{local->year}, month{local->month}, std::chrono::day{local->day}};
      }
      if (date)
        out += fmt::format(" until {} {} {}", static_cast<unsigned>(date->day()),
                           pemrik_core::calendar::month_name(static_cast<unsigned>(date->month())), static_cast<int>(date->year()));
    }
  }
  return out;
}

}  // namespace pemrik_core::ingest::calendar
