/*
 * Calendar files become parsed lines per event, and each event becomes one text line with a key in
 * the month ledger of its calendar's label. `import` stops early when the picked files were filed
 * before; otherwise it reads all of them into memory through `read_calendar`, settles whose
 * calendars they are, and only then builds entries and writes. The owner is sought across all
 * files at once, so no ledger can be named before the last one is read. `event_entry` does the
 * work per event and sees just the properties that `read_later` lets through.
 */
#include "pemrik_core/ingest/calendar_events.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace pemrik_core::ingest::calendar {

namespace {

using namespace std::chrono;

constexpr std::size_t kLabelLimit = 150;
// Counted after duplicates are dropped: 17 different attendees show as 15 names "and 2 more".
constexpr std::size_t kAttendeesShown = 15;

std::string joined_words(std::string_view text) {
  // Valid UTF-8, which the reader makes of every file, joins the same through one_line, which
  // copies runs rather than code points one at a time.
  if (unicode::is_valid_utf8(text)) return filing::doc::one_line(text);
  return unicode::collapse_white_space(text);
}

// Looks at the first parameter of that name alone; without it the answer is false, so an attendee
// with no PARTSTAT has neither answered nor declined.
bool param_is(const Line& line, std::string_view name, std::initializer_list<std::string_view> values) {
  const auto value = first_param(line, name);
  return value && std::ranges::any_of(values, [&](std::string_view v) { return unicode::ascii_iequal(*value, v); });
}

// Local midnight of the day as an instant, by the computer's clock.
sys_seconds midnight(year_month_day date) { return from_local_clock(LocalTime{local_days{date}.time_since_epoch()}); }

std::string day_words(year_month_day date) {
  return fmt::format("{} {} {}", pemrik_core::calendar::weekday_name(weekday{sys_days{date}}.c_encoding()),
                     static_cast<unsigned>(date.day()), pemrik_core::calendar::month_name(static_cast<unsigned>(date.month())));
}

// An end on the same local day as "10:30", else "Fri 3 May 09:00".
std::string end_words(sys_seconds start, sys_seconds end) {
  const auto a = pemrik_core::calendar::local_time(start.time_since_epoch().count());
  const auto b = pemrik_core::calendar::local_time(end.time_since_epoch().count());
  if (!b) return {};
  if (a && a->year == b->year && a->month == b->month && a->day == b->day)
    return fmt::format("{:02}:{:02}", b->hour, b->minute);
  return fmt::format("{} {} {} {:02}:{:02}", pemrik_core::calendar::weekday_name(b->weekday).substr(0, 3), b->day,
                     pemrik_core::calendar::month_name(b->month).substr(0, 3), b->hour, b->minute);
}

// HTML descriptions (Google writes "<br>" and paragraphs) as one line of plain text.
std::string description_text(std::string_view value) {
  const auto text = unescape(value);
  const auto lowered = unicode::ascii_lower(text);
  // Three marks decide whether this is HTML: a line break tag, any closing tag or a bare paragraph
  // tag. Text with none of them keeps its angle brackets and character references as written.
  if (lowered.find("<br") == std::string::npos && lowered.find("</") == std::string::npos &&
      lowered.find("<p>") == std::string::npos)
    return filing::doc::one_line(text);
  std::string stripped;
  stripped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Each tag turns into a blank, or the words on both sides of a line break would run together.
    // A '<' with no '>' after it is no tag, and the rest is kept whole.
    if (text[i] == '<') {
      const auto close = text.find('>', i);
      if (close == std::string::npos) {
        stripped.append(text, i);
        break;
      }
      stripped += ' ';
      i = close + 1;
      continue;
    }
    stripped += text[i++];
  }
  // References are replaced after the tags are gone, so an escaped angle bracket ends as visible
  // text instead of being stripped as part of a tag.
  return joined_words(extract::unescape_html(stripped));
}

std::int64_t seconds_of(sys_seconds at) { return at.time_since_epoch().count(); }

// What one file holds.
struct Calendar {
  std::string stem;
  std::vector<std::vector<Line>> events;
  std::optional<std::string> name;
  // Complete only once the whole file is read, since a VTIMEZONE may follow the events that use
  // it; events stay as lines until then.
  Zones zones;
  bool is_calendar = false;
  bool from_google = false;
};

// Calls `each` with every line of the text, its line break and trailing CRs left out.
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (line.ends_with('\r')) line.remove_suffix(1);
    each(line);
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The event properties the entry and the owner search read; a file's other event lines
// (DTSTAMP, SEQUENCE, X- lines, ...) are not kept, since a large calendar holds millions.
bool read_later(std::string_view name) {
  // Names are matched exactly, in upper case. A property that `event_entry` or
  // `owner_by_invitations` starts to read has to be added here too, or `first` finds nothing for
  // it.
  static constexpr std::string_view kRead[] = {"DTSTART",  "DTEND",    "DURATION",  "SUMMARY",     "STATUS",
                                               "LOCATION", "ATTENDEE", "ORGANIZER", "RRULE",       "RDATE",
                                               "UID",      "DESCRIPTION", "RECURRENCE-ID"};
  return std::ranges::find(kRead, name) != std::end(kRead);
}

// Takes the file's bytes over and lets them go once unfolded, so a large file is held at
// most twice.
Calendar read_calendar(std::string bytes) {
  Calendar out;
  // Folded lines are joined before the bytes are tested as UTF-8, because a fold may cut a
  // multi-byte character in two.
  auto unfolded = unfold(bytes);
  std::string().swap(bytes);
  const auto text = unicode::is_valid_utf8(unfolded) && !unfolded.starts_with("\xEF\xBB\xBF")
                        ? std::move(unfolded)
                        : decode(unfolded);
  std::string().swap(unfolded);
  // The components open at this line, innermost last. Only the innermost takes a property, so the
  // DESCRIPTION of a VALARM inside a VEVENT doesn't pass for the event's own.
  std::vector<std::string> stack;
  std::vector<Line> event;
  std::vector<Line> observance;
  std::vector<Observance> observances;
  std::optional<std::string> tzid;
  for_each_line(text, [&](std::string_view row) {
    auto line = parse_line(row);
    if (!line) return;
    if (line->name == "BEGIN") {
      const auto component = unicode::ascii_upper(unicode::trim(line->value));
      if (component == "VEVENT") {
        out.is_calendar = true;
        event.clear();
      } else if (component == "STANDARD" || component == "DAYLIGHT") {
        observance.clear();
      } else if (component == "VCALENDAR") {
        out.is_calendar = true;
      } else if (component == "VTIMEZONE") {
        // Both start afresh, or a zone without a TZID would be filed under the id of the zone
        // before it.
        observances.clear();
        tzid.reset();
      }
      stack.push_back(component);
      return;
    }
    if (line->name == "END") {
      const auto component = unicode::ascii_upper(unicode::trim(line->value));
      // Closes the nearest open component of that name and whatever was left open inside it: with
      // VCALENDAR, VEVENT and VALARM open, END:VEVENT leaves VCALENDAR. An END that matches
      // nothing is ignored. `std::next(open).base()` points at the found element itself, where
      // `open.base()` would be one past it.
      const auto open = std::find(stack.rbegin(), stack.rend(), component);
      if (open == stack.rend()) return;
      stack.erase(std::next(open).base(), stack.end());
      if (component == "VEVENT") {
        // Events are kept at their END, so one that the file breaks off in is dropped.
        out.events.push_back(std::move(event));
        event.clear();
      } else if (component == "STANDARD" || component == "DAYLIGHT") {
        if (auto read = Observance::read(observance)) observances.push_back(std::move(*read));
      } else if (component == "VTIMEZONE" && tzid) {
        Zone zone;
        zone.observances = std::move(observances);
        out.zones[*tzid] = std::move(zone);
        observances.clear();
      }
      return;
    }
    if (stack.empty()) return;
    const auto& top = stack.back();
    if (top == "VEVENT") {
      if (read_later(line->name)) event.push_back(std::move(*line));
    } else if (top == "STANDARD" || top == "DAYLIGHT") {
      observance.push_back(std::move(*line));
    } else if (top == "VTIMEZONE") {
      if (line->name == "TZID") tzid = std::string(unicode::trim(line->value));
    } else if (top == "VCALENDAR") {
      if (line->name == "PRODID" &&
          (line->value.find("Google Calendar") != std::string::npos || line->value.find("Google Inc") != std::string::npos))
        out.from_google = true;
      if (line->name == "X-WR-CALNAME" && !out.name) {
        auto name = joined_words(unescape(line->value));
        if (!name.empty()) out.name = std::move(name);
      }
    }
  });
  return out;
}

// Cuts at the last dot, so a file named after an e-mail address plus ".ics" gives the whole
// address, which `owner_of` looks for.
std::string stem_of(std::string_view file) {
  const auto dot = file.rfind('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

std::optional<std::string> mailto_address(const Line& line) {
  const auto value = unicode::trim(line.value);
  if (value.size() < 7 || !unicode::ascii_iequal(value.substr(0, 7), "mailto:")) return std::nullopt;
  return person_address(value.substr(7));
}

// The one address that attends every invitation and answered some organiser's; none when unclear.
std::optional<std::string> owner_by_invitations(const std::vector<Calendar>& calendars) {
  std::set<std::string> responders;
  std::map<std::string, std::size_t> counts;
  std::size_t with_attendees = 0;
  for (const auto& calendar : calendars) {
    for (const auto& event : calendar.events) {
      std::optional<std::string> organiser;
      if (const auto* line = first(event, "ORGANIZER")) organiser = mailto_address(*line);
      std::set<std::string> attendees;
      for (const auto& line : event) {
        if (line.name != "ATTENDEE") continue;
        const auto address = mailto_address(line);
        if (!address) continue;
        attendees.insert(*address);
        if (organiser && *address != *organiser && param_is(line, "PARTSTAT", {"ACCEPTED", "DECLINED", "TENTATIVE"}))
          responders.insert(*address);
      }
      for (const auto& address : attendees) ++counts[address];
      if (!attendees.empty()) ++with_attendees;
    }
  }
  // With a single such event everyone invited attends all of them, so nothing tells the owner
  // apart.
  if (with_attendees < 2) return std::nullopt;
  std::optional<std::string> found;
  // Of 3 events with attendees, an address in all 3 that answered once is the owner; one in 2 is
  // not. A second address that passes both tests makes the answer unclear, and none is given.
  for (const auto& [address, count] : counts) {
    if (count != with_attendees || !responders.contains(address)) continue;
    if (found) return std::nullopt;
    found = address;
  }
  return found;
}

Result<std::optional<std::string>> owner_of(const Drive& drive, const filing::Target& target,
                                            const std::vector<Calendar>& calendars) {
  // Calendar names and file names are tried first. The set makes one address of the two when they
  // agree; different addresses settle nothing, and the search goes on to the invitations.
  std::set<std::string> named;
  for (const auto& calendar : calendars) {
    if (calendar.name)
      if (auto address = person_address(*calendar.name)) named.insert(std::move(*address));
    if (auto address = person_address(calendar.stem)) named.insert(std::move(*address));
  }
  if (named.size() == 1) return std::optional<std::string>(*named.begin());
  auto found = owner_by_invitations(calendars);
  const bool google = std::ranges::any_of(
      calendars, [](const Calendar& calendar) { return calendar.from_google || is_calendar_id(calendar.stem); });
  if (!google) return found;
  // Reached only for calendars that look like Google's; settings that can't be read then fail the
  // import.
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  // Points into `settings` and is good only while that lives. It is used when exactly one
  // connection fits, as two would leave the account open.
  const config::Connection* match = nullptr;
  std::size_t matches = 0;
  for (const auto& connection : settings->connection) {
    if (connection.provider != "google" || connection.vault != target.vault ||
        std::ranges::find(connection.services, "calendar") == connection.services.end())
      continue;
    match = &connection;
    ++matches;
  }
  if (matches != 1) return found;
  // Where the two differ only in case, the settings' spelling is returned; where they really
  // differ, the address found in the invitations wins.
  if (!found || unicode::ascii_iequal(*found, match->account)) return std::optional<std::string>(match->account);
  return found;
}

}  // namespace

ledger::Ledger history(std::string_view vault, std::string_view account, std::string_view calendar) {
  ledger::Ledger out;
  // Joined by blanks, account "a b" with calendar "c" and account "a" with calendar "b c" would
  // get the same name; \x1f keeps them apart. The import and the Google Calendar sync share a
  // ledger only while both take its name from here, so changing the parts or their order names
  // another.
  out.name = fmt::format("calendar\x1f{}\x1f{}\x1f{}", vault, account, calendar);
  out.older_names.push_back(fmt::format("calendar {} {} {}", vault, account, calendar));
  out.relocate = true;
  return out;
}

std::optional<std::string> property_text(std::span<const Line> lines, std::string_view name) {
  const auto* line = first(lines, name);
  if (line == nullptr) return std::nullopt;
  // A property that is there but blank counts as absent, so an empty SUMMARY gives "(no title)" in
  // `event_entry`. Later properties of the same name are not tried.
  auto text = joined_words(unescape(line->value));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> person(const Line& line) {
  auto address = unicode::trim(line.value);
  if (address.size() >= 7 && unicode::ascii_iequal(address.substr(0, 7), "mailto:")) address.remove_prefix(7);
  if (const auto cn = first_param(line, "CN")) {
    auto name = joined_words(*cn);
    if (!name.empty()) return name;
  }
  if (address.empty()) return std::nullopt;
  return std::string(address);
}

// Strict, since the result may become the account the calendars are filed under. The domain needs
// a dot that isn't its last character, and the '@' in the forbidden set catches a second one
// there. A calendar's own address is refused, or a shared calendar would be taken for its owner.
std::optional<std::string> person_address(std::string_view text) {
  const auto lowered = unicode::ascii_lower(unicode::trim(text));
  const auto at = lowered.find('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string_view local = std::string_view(lowered).substr(0, at);
  const std::string_view domain = std::string_view(lowered).substr(at + 1);
  static constexpr std::string_view kForbidden = "@/\\ :<>\"(),;";
  if (local.find_first_of(kForbidden) != std::string_view::npos ||
      domain.find_first_of(kForbidden) != std::string_view::npos)
    return std::nullopt;
  if (domain.empty() || domain.find('.') == std::string_view::npos || domain.ends_with('.')) return std::nullopt;
  if (is_calendar_id(lowered)) return std::nullopt;
  return lowered;
}

bool is_calendar_id(std::string_view text) { return unicode::ascii_lower(text).ends_with(hosts::kCalendarIdSuffix); }

std::optional<EventEntry> event_entry(std::span<const Line> lines, const Zones& zones) {
  const auto* dtstart = first(lines, "DTSTART");
  if (dtstart == nullptr) return std::nullopt;
  const auto start = when(*dtstart, zones);
  if (!start) return std::nullopt;
  std::optional<EventTime> end;
  if (const auto* dtend = first(lines, "DTEND")) end = when(*dtend, zones);
  // DURATION counts only when DTEND is missing or unreadable. On a whole-day start it is cut to
  // full days: PT36H is 129600 seconds, and 129600 / 86400 gives 1.
  if (!end)
    if (const auto* duration = first(lines, "DURATION"))
      if (const auto length = duration_seconds(duration->value)) {
        if (const auto* day = std::get_if<year_month_day>(&*start))
          end = EventTime{year_month_day{sys_days{*day} + days{*length / 86400}}};
        else
          end = EventTime{std::get<sys_seconds>(*start) + seconds{*length}};
      }

  const auto title = property_text(lines, "SUMMARY").value_or("(no title)");
  std::string line = fmt::format("**{}**", title);
  if (const auto* day = std::get_if<year_month_day>(&*start)) {
    line += " · all day";
    if (const auto* end_day = end ? std::get_if<year_month_day>(&*end) : nullptr) {
      // A whole-day DTEND is the day after the last one. In 2024, start 3 May with end 4 May is a
      // single day and adds nothing; end 6 May adds "until Sunday 5 May".
      const year_month_day last{sys_days{*end_day} - days{1}};
      if (sys_days{*day} < sys_days{last}) line += ", until " + day_words(last);
    }
  } else if (const auto* end_at = end ? std::get_if<sys_seconds>(&*end) : nullptr) {
    const auto begins = std::get<sys_seconds>(*start);
    if (*end_at > begins) line += fmt::format(" (until {})", end_words(begins, *end_at));
  }

  const auto* recurrence = first(lines, "RECURRENCE-ID");
  const auto* status_line = first(lines, "STATUS");
  // One status note at most: a tentative occurrence doesn't also say that it was changed.
  // CONFIRMED adds no note of its own.
  const auto status = status_line ? unicode::ascii_upper(unicode::trim(status_line->value)) : std::string();
  if (status == "CANCELLED")
    line += recurrence ? " · this occurrence cancelled" : " · cancelled";
  else if (status == "TENTATIVE")
    line += " · tentative";
  else if (recurrence)
    line += " · changed occurrence";

  if (const auto place = property_text(lines, "LOCATION")) line += " · at " + *place;

  std::vector<std::string> attendees;
  for (const auto& attendee : lines) {
    if (attendee.name != "ATTENDEE" || param_is(attendee, "CUTYPE", {"ROOM", "RESOURCE"})) continue;
    auto shown = person(attendee);
    if (!shown) continue;
    if (param_is(attendee, "PARTSTAT", {"DECLINED"})) *shown += " (declined)";
    // Duplicates are judged by the shown text, "(declined)" included, so two people with the same
    // CN appear once.
    if (std::ranges::find(attendees, *shown) == attendees.end()) attendees.push_back(std::move(*shown));
  }
  if (!attendees.empty()) {
    line += " · with ";
    for (std::size_t i = 0; i < attendees.size() && i < kAttendeesShown; ++i) line += (i ? ", " : "") + attendees[i];
    if (attendees.size() > kAttendeesShown) line += fmt::format(" and {} more", attendees.size() - kAttendeesShown);
  }

  if (const auto* organiser = first(lines, "ORGANIZER"); organiser && !is_calendar_id(unicode::ascii_lower(organiser->value)))
    if (const auto shown = person(*organiser)) line += " · organised by " + *shown;

  if (const auto* rule = first(lines, "RRULE"))
    if (const auto value = unicode::trim(rule->value); !value.empty()) line += " · " + rule_in_words(value);

  if (const auto* description = first(lines, "DESCRIPTION"))
    if (const auto text = description_text(description->value); !text.empty()) line += " — " + text;

  // A whole-day event has no time, so local midnight stands in for it. Its instant, and any key
  // made from that, depends on the computer's time zone.
  const auto* whole = std::get_if<year_month_day>(&*start);
  const auto at = whole ? midnight(*whole) : std::get<sys_seconds>(*start);
  const auto s = fmt::format("{}", seconds_of(at));
  // Without a UID the start and title are hashed: the same event imported again gets the same key,
  // a changed title or start a new one.
  const auto uid = property_text(lines, "UID").value_or(fmt::format("no id {:016x}", hash::fnv1a(s + "|" + title)));

  // A plain event is known by its UID alone, so its key survives a move to another time.
  std::string key = uid;
  if (recurrence) {
    // The time being replaced goes in the key, not the new one, so moving the occurrence again
    // keeps it: UID "a1" replacing 09:00 UTC on 3 May 2024 gives "a1|1714726800".
    if (const auto replaced = when(*recurrence, zones)) {
      const auto* replaced_day = std::get_if<year_month_day>(&*replaced);
      key = fmt::format("{}|{}", uid, seconds_of(replaced_day ? midnight(*replaced_day) : std::get<sys_seconds>(*replaced)));
    } else {
      key = fmt::format("{}|{}", uid, unicode::trim(recurrence->value));
    }
  } else if (first(lines, "RRULE") != nullptr || first(lines, "RDATE") != nullptr) {
    key = fmt::format("{}|{}", uid, s);
  }
  return EventEntry{std::move(key), at, std::move(line)};
}

namespace {

// What else decides where the calendars of an import without an account go: the Google
// connections of the vault that sync calendars. Absent when the settings can't be read.
std::optional<std::string> calendar_connections(const Drive& drive, const filing::Target& target) {
  // The conditions match those in `owner_of` and have to change with them: this text stands for
  // the settings its answer rests on, so a connection added or removed must alter it.
  auto settings = drive.config();
  if (!settings) return std::nullopt;
  std::string out = "connections";
  for (const auto& connection : settings->connection)
    if (connection.provider == "google" && connection.vault == target.vault &&
        std::ranges::find(connection.services, "calendar") != connection.services.end())
      out += fmt::format("\x1f{}", connection.account);
  return out;
}

}  // namespace

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  filing::Report report;
  std::vector<std::string> names;
  for (const auto& entry : picked.entries()) {
    if (takeout::hidden(entry.name)) continue;
    const auto lowered = unicode::ascii_lower(entry.name);
    if (lowered.ends_with(".ics") || lowered.ends_with(".ical")) names.push_back(entry.name);
  }

  // Calendar files unchanged since they were filed, into months left as they were written,
  // are not read again.
  const auto given = target.account ? std::string(unicode::trim(*target.account)) : std::string();
  const auto step = "import " + given;
  // With an account given, the connections don't matter, hence the empty text. Without one they
  // are part of the test for unchanged files, and if the settings can't be read `also` stays
  // absent, which turns the skipping off for this run.
  std::optional<std::string> also = given.empty() ? calendar_connections(drive, target) : std::string();
  std::optional<steps::Steps> passed;
  // A vault the settings don't hold is told where the import comes to it.
  if (!names.empty() && also && filing::source_folder(drive, target.vault, "calendar", given.empty() ? "me" : given)) {
    auto loaded = steps::Steps::load(drive, fmt::format("calendar {} steps", target.vault));
    if (!loaded) return fail(loaded.error());
    passed.emplace(std::move(*loaded));
    if (passed->skip(picked, step, names, report, *also)) return report;
  }
  filing::Watch watch(report);

  std::vector<Calendar> calendars;
  for (const auto& name : names) {
    const auto file = filing::archive::file_name(name);
    auto bytes = picked.read(name);
    // A file that can't be read ends the import before anything is written, while one that isn't a
    // calendar costs a warning and the others go on.
    if (!bytes) return fail(bytes.error());
    auto calendar = read_calendar(std::move(*bytes));
    if (!calendar.is_calendar) {
      report.warnings.push_back(fmt::format("{}: not a calendar file", file));
      continue;
    }
    calendar.stem = stem_of(file);
    calendars.push_back(std::move(calendar));
  }
  if (calendars.empty())
    return fail(error::Import{
        "this doesn't look like a calendar export: pick the .ics file (or the .zip of them) your calendar app exported"});

  std::optional<std::string> found;
  if (!target.account || unicode::trim(*target.account).empty()) {
    auto owner = owner_of(drive, target, calendars);
    if (!owner) return fail(owner.error());
    found = std::move(*owner);
  }
  const auto account = filing::account(target, found ? std::optional<std::string_view>(*found) : std::nullopt);
  auto folder = filing::source_folder(drive, target.vault, "calendar", account);
  if (!folder) return fail(folder.error());

  std::map<std::string, ledger::Ledger> ledgers;  // by label, in byte order
  for (auto& calendar : calendars) {
    const auto label = calendar.name ? *calendar.name : joined_words(calendar.stem);
    auto ledger = ledgers.find(label);
    if (ledger == ledgers.end())
      ledger = ledgers.emplace(label, history(target.vault, account, naming::sanitize(label, kLabelLimit))).first;
    // Changed occurrences go behind the series they belong to. A change to the first occurrence
    // has the same key as the series, and the loop below keeps the later of two entries with one
    // key, so the change wins. Being stable, the split leaves file order to decide otherwise.
    std::ranges::stable_partition(calendar.events,
                                  [](const std::vector<Line>& event) { return first(event, "RECURRENCE-ID") == nullptr; });
    std::vector<std::pair<EventEntry, std::optional<year_month_day>>> entries;
    // Index into `entries` by key, afresh for each file. A repeated key overwrites its entry where
    // it stands, keeping the order of first appearance.
    std::unordered_map<std::string, std::size_t> place;
    place.reserve(calendar.events.size());
    std::size_t skipped = 0;
    for (const auto& event : calendar.events) {
      auto entry = event_entry(event, calendar.zones);
      if (!entry) {
        ++skipped;
        continue;
      }
      std::optional<year_month_day> day;
      // `event_entry` gave an entry, so a DTSTART is there to dereference. It is read again
      // because the entry holds just an instant, which no longer tells a whole day from midnight.
      if (const auto start = when(*first(event, "DTSTART"), calendar.zones))
        if (const auto* whole = std::get_if<year_month_day>(&*start)) day = *whole;
      if (const auto known = place.find(entry->key); known != place.end()) {
        entries[known->second] = {std::move(*entry), day};
      } else {
        place.emplace(entry->key, entries.size());
        entries.emplace_back(std::move(*entry), day);
      }
    }
    for (auto& [entry, day] : entries) {
      if (day)
        ledger->second.add_day(*day, std::move(entry.key), std::move(entry.line));
      else
        ledger->second.add(entry.start, std::move(entry.key), std::move(entry.line));
    }
    if (skipped > 0)
      report.warnings.push_back(fmt::format("{}: {} events without a start date were skipped", label, skipped));
  }

  for (auto& [label, ledger] : ledgers) {
    auto into = join(*folder, naming::sanitize(label, kLabelLimit));
    if (!into) return fail(into.error());
    if (auto written = std::move(ledger).write(drive, *into, label, "Calendar", report); !written)
      return fail(written.error());
  }
  if (passed) {
    // Recorded last: an import that failed on the way has returned before this, so its files are
    // not marked as filed.
    if (auto kept = passed->done(picked, step, names, watch, report, *also); !kept) return fail(kept.error());
    if (auto saved = passed->save(); !saved) return fail(saved.error());
  }
  return report;
}

}  // namespace pemrik_core::ingest::calendar
