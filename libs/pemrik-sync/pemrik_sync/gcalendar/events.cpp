/*
 * Turns the JSON of a calendar event into what a ledger needs: a start and end, a title, a key and
 * one line of text. when() reads the two times first; event_line() words them through time_part(),
 * and history_key() uses When::local() to pin an instance of a series to its original start.
 * strike() works without the event, from the stored Filed alone. A member that is missing or of
 * the wrong type is read as absent, so an odd event gives a shorter line. Clock times and days
 * follow the time zone of the computer.
 */
#include "pemrik_sync/gcalendar/events.hpp"

#include "pemrik_sync/report.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <set>
#include <vector>

namespace pemrik_sync::gcalendar {
namespace {

using nlohmann::json;
using namespace std::chrono;

constexpr std::int64_t kTokenLife = 2'592'000;  // 30 days
constexpr std::size_t kGuestsShown = 8;
constexpr std::size_t kDescription = 300;

// The pointer leads into value and lasts only as long as value does. A member that is present but
// null still gives a pointer, so callers check the type before they read it.
const json* field(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}
std::optional<std::string> text_field(const json& value, std::string_view name) {
  const auto* found = field(value, name);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}
bool is_true(const json& value, std::string_view name) {
  const auto* found = field(value, name);
  return found && found->is_boolean() && found->get<bool>();
}

// Fills tm_yday as well, which time_part() needs to compare days; date_tm() leaves that member at
// 0.
std::tm local_tm(sys_seconds at) {
  const std::time_t t = at.time_since_epoch().count();
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

std::string formatted(const std::tm& at, const char* pattern) {
  char buffer[64];
  const auto n = std::strftime(buffer, sizeof buffer, pattern, &at);
  return std::string(buffer, n);
}

// std::tm counts years from 1900 and months from 0, so May 2024 becomes 124 and 4. The weekday is
// worked out here because strftime takes %a from tm_wday and does not derive it from the date.
std::tm date_tm(year_month_day date) {
  std::tm out{};
  out.tm_year = static_cast<int>(date.year()) - 1900;
  out.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  out.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  out.tm_wday = static_cast<int>(weekday(sys_days(date)).c_encoding());
  return out;
}

std::optional<std::string> time_part(const When& start, const std::optional<When>& end) {
  if (start.whole_day) {
    // The end date of a whole-day event is the day after its last one. From 10 May to 13 May 2024
    // the last day is 12 May, shown as "all day, until Sun 12 May"; an end of 11 May gives back
    // the start day, and so plain "all day".
    if (end && end->whole_day && end->date.ok()) {
      const year_month_day last{sys_days(end->date) - days(1)};
      if (last > start.date) return "all day, until " + formatted(date_tm(last), "%a %-d %b");
    }
    return "all day";
  }
  // No time is shown when the end is missing, is a whole day beside a timed start, or does not
  // come after the start.
  if (!end || end->whole_day || end->instant <= start.instant) return std::nullopt;
  const auto from = local_tm(start.instant), to = local_tm(end->instant);
  // The day of the year repeats every year, so the year has to match too. An event from 10:00 to
  // 11:30 reads "until 11:30"; one that ends on another day also names that day.
  const bool same_day = from.tm_year == to.tm_year && from.tm_yday == to.tm_yday;
  return "until " + formatted(to, same_day ? "%H:%M" : "%a %-d %b %H:%M");
}

}  // namespace

std::optional<sys_seconds> When::local() const {
  if (!whole_day) return instant;
  std::tm at = date_tm(date);
  // -1 lets mktime find out whether summer time holds on that date. With 0, a midnight in summer
  // would be taken as standard time, come back as 01:00 and be refused below.
  at.tm_isdst = -1;
  const std::time_t t = std::mktime(&at);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto back = local_tm(sys_seconds{seconds{t}});
  // A midnight the clock skips comes back as another time.
  if (back.tm_hour != 0 || back.tm_min != 0 || back.tm_mday != static_cast<int>(static_cast<unsigned>(date.day())))
    return std::nullopt;
  return sys_seconds{seconds{t}};
}

std::optional<When> when(const json& value) {
  if (!value.is_object()) return std::nullopt;
  // A "dateTime" string decides alone: when it does not parse, the result is none, and "date" is
  // not tried.
  if (const auto* at = field(value, "dateTime"); at && at->is_string()) {
    const auto parsed = pemrik_core::ingest::dates::rfc3339(at->get<std::string>());
    if (!parsed) return std::nullopt;
    return When{false, {}, floor<seconds>(*parsed)};
  }
  if (const auto date = text_field(value, "date")) {
    int y = 0;
    unsigned m = 0, d = 0;
    char tail = 0;
    // The length and the two hyphens refuse short forms such as "2024-5-1", which sscanf alone
    // would take. tail catches a character left after the day, which makes the count 4 instead of
    // 3.
    if (date->size() != 10 || std::sscanf(date->c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3 ||
        (*date)[4] != '-' || (*date)[7] != '-')
      return std::nullopt;
    const year_month_day day{year{y}, month{m}, std::chrono::day{d}};
    // The pattern lets through days that no month has, such as 2023-02-30; ok() refuses them.
    if (!day.ok()) return std::nullopt;
    return When{true, day, {}};
  }
  return std::nullopt;
}

std::string title(const json& event) {
  std::string out;
  if (const auto summary = text_field(event, "summary")) out = pemrik_core::unicode::collapse_white_space(*summary);
  if (out.empty()) out = field(event, "visibility") ? "Busy" : "(no title)";
  // event_line() and strike() set the title between "**" marks, so a pair inside it would end the
  // bold text early. A single asterisk stays.
  for (auto at = out.find("**"); at != std::string::npos; at = out.find("**")) out.erase(at, 2);
  return out;
}

std::string history_key(const json& event, std::string_view id) {
  std::string uid(id);
  if (const auto ical = text_field(event, "iCalUID"); ical && !ical->empty()) uid = *ical;
  // The instances of a series share one iCalUID, so each needs its start added, as in
  // "uid|1715335200". The original start is used because it stays the same when an instance is
  // moved, and the moved event keeps its key.
  if (!field(event, "recurringEventId")) return uid;
  if (const auto* original = field(event, "originalStartTime")) {
    if (const auto start = when(*original)) {
      if (const auto local = start->local()) return fmt::format("{}|{}", uid, local->time_since_epoch().count());
    }
  }
  // Reached when the original start is missing, unreadable or a midnight that the local clock
  // skips; the instance's id then tells it apart.
  return fmt::format("{}|{}", uid, id);
}

std::string event_line(const json& event, std::string_view name, const When& start, const std::optional<When>& end) {
  std::vector<std::string> parts{fmt::format("**{}**", name)};
  if (auto time = time_part(start, end)) parts.push_back(std::move(*time));
  if (text_field(event, "status") == "tentative") parts.emplace_back("tentative");
  const auto* attendees = field(event, "attendees");
  if (attendees && attendees->is_array()) {
    for (const auto& a : *attendees) {
      // Only the first entry marked "self" counts. An answer other than "declined" or "tentative"
      // adds nothing to the line.
      if (!a.is_object() || !is_true(a, "self")) continue;
      const auto answer = text_field(a, "responseStatus");
      if (answer == "declined") parts.emplace_back("you declined");
      if (answer == "tentative") parts.emplace_back("you said maybe");
      break;
    }
  }
  if (const auto location = text_field(event, "location")) {
    if (auto place = pemrik_core::unicode::collapse_white_space(*location); !place.empty()) parts.push_back(std::move(place));
  }
  if (attendees && attendees->is_array()) {
    std::vector<std::string> names;
    for (const auto& a : *attendees) {
      // Guests leave out the account itself and booked resources such as rooms. A guest without a
      // display name is shown by email, and one with neither is dropped and not counted.
      if (!a.is_object() || is_true(a, "self") || is_true(a, "resource")) continue;
      std::string shown;
      if (const auto display = text_field(a, "displayName")) shown = pemrik_core::unicode::collapse_white_space(*display);
      if (shown.empty()) shown = text_field(a, "email").value_or("");
      if (!shown.empty()) names.push_back(std::move(shown));
    }
    if (!names.empty()) {
      std::string guests;
      for (std::size_t i = 0; i < std::min(names.size(), kGuestsShown); ++i) guests += (i ? ", " : "") + names[i];
      // With 10 names the first 8 are listed, followed by " and 2 more".
      if (names.size() > kGuestsShown) guests += fmt::format(" and {} more", names.size() - kGuestsShown);
      parts.push_back("with " + guests);
    }
  }
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : " · ") + part;
  if (const auto description = text_field(event, "description");
      description && !pemrik_core::unicode::trim(*description).empty()) {
    std::string text = *description;
    // A "<" is taken as a sign of HTML. When the conversion leaves nothing, as it may for text
    // that merely contains the character, the raw description is used.
    if (text.find('<') != std::string::npos) {
      auto plain = pemrik_core::extract::html_to_text(text, 10000);
      if (!plain.empty()) text = std::move(plain);
    }
    if (auto cut = excerpt(text, kDescription); !cut.empty()) line += " — " + cut;
  }
  return line;
}

void strike(pemrik_core::ingest::ledger::Ledger& ledger, const Filed& filed, std::string_view id) {
  // The entry goes under the key the event was filed with, so that it takes the place of the old
  // line. State without a key falls back to the event id.
  std::string key = filed.key.empty() ? std::string(id) : filed.key;
  std::string line = fmt::format("~~**{}**~~ · cancelled", filed.title);
  const sys_seconds at{seconds{filed.at}};
  // at holds the local midnight of a whole-day event, so it is turned back into a local date
  // before filing.
  if (filed.day) {
    const auto local = local_tm(at);
    ledger.add_day(year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       day{static_cast<unsigned>(local.tm_mday)},
                   std::move(key), std::move(line));
  } else {
    ledger.add(at, std::move(key), std::move(line));
  }
}

std::string folder_for(std::map<std::string, CalState>& calendars, const CalendarInfo& calendar) {
  if (const auto found = calendars.find(calendar.id); found != calendars.end() && !found->second.folder.empty())
    return found->second.folder;
  std::set<std::string> taken;
  // Names are compared in lower case: with "Work" taken, a calendar named "work" gets "work (2)",
  // and the next one "work (3)".
  for (const auto& [id, state] : calendars) taken.insert(pemrik_core::unicode::lower(state.folder));
  const std::string base = pemrik_core::naming::sanitize(calendar.name, 150);
  std::string chosen = base;
  for (int n = 2; taken.contains(pemrik_core::unicode::lower(chosen)); ++n) chosen = fmt::format("{} ({})", base, n);
  // Writing the choice into the map adds the calendar if it is new, and makes the next call see
  // the name as taken.
  calendars[calendar.id].folder = chosen;
  return chosen;
}

bool token_usable(const CalState& calendar, std::int64_t now) {
  // A calendar that was never listed has listed_at 0, which lies far more than 30 days back. At
  // exactly 2,592,000 seconds the token is already too old.
  return calendar.sync_token && now - calendar.listed_at < kTokenLife;
}

}  // namespace pemrik_sync::gcalendar
