/*
 * Copies the events of an account's Google calendars into one ledger folder per calendar.
 * sync_calendar supplies the clock to sync_calendar_at, which loads the saved state, lists the
 * calendars and runs sync_one on each, saving the state after each one. sync_one asks list_events
 * for the changes since the saved sync token, or for the full list, and compares them with the
 * events filed before. The token and the filed events advance together, and not before the ledger
 * is written, so a failed calendar starts again from its old point.
 */
#include "pemrik_sync/gcalendar.hpp"

#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/google/pages.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/ingest/calendar_events.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

namespace pemrik_sync::gcalendar {
namespace {

using nlohmann::json;
using pemrik_core::filing::Report;
namespace ledger = pemrik_core::ingest::ledger;

// In seconds, like the times it is added to: 400 × 86,400.
constexpr std::int64_t kHorizon = 34'560'000;  // 400 days

// A missing member gives an empty string, so callers test for empty alone.
std::string collapsed(const json& item, std::string_view name) {
  return pemrik_core::unicode::collapse_white_space(gmail::string_member(item, name).value_or(""));
}

Result<std::vector<CalendarInfo>> list_calendars(const google::Google& client, const std::string& base) {
  std::vector<CalendarInfo> out;
  auto listed = google::each_page(client, base + "/users/me/calendarList", {{"maxResults", "250"}}, "items", [&](json& page) {
    const auto items = page.is_object() ? page.find("items") : page.end();
    if (items == page.end() || !items->is_array()) return true;
    for (const auto& item : *items) {
      const auto id = collapsed(item, "id");
      if (id.empty()) continue;
      if (const auto deleted = item.find("deleted"); deleted != item.end() && *deleted == true) continue;
      // The name the user gave the calendar comes before its own title, and the id stands in when
      // both are blank, so the name is never empty.
      std::string name = collapsed(item, "summaryOverride");
      if (name.empty()) name = collapsed(item, "summary");
      out.push_back({id, name.empty() ? id : name});
    }
    return true;
  });
  if (!listed) return fail(listed.error());
  return out;
}

// Tallies one calendar apart from the report, which takes them over after the ledger is written.
struct Counts {
  std::uint64_t added = 0, updated = 0, unchanged = 0;
};

// One calendar: its events listed, filed, struck and written into its ledger.
Status sync_one(const services::GooglePart& part, const std::string& base, const CalendarInfo& calendar,
                const pemrik_core::vpath::VPath& folder, CalState& cal, std::int64_t now, Report& report) {
  auto segment = google::id_segment(calendar.id, "a calendar id");
  if (!segment) return fail(error::Api{"bad Calendar address"});
  const std::string address = fmt::format("{}/calendars/{}/events", base, *segment);
  bool full = !token_usable(cal, now);
  // A placeholder, since the result needs some value; one of the two listings below always
  // replaces it.
  Result<Events> listed = fail(error::Gone{""});
  if (!full) {
    listed = list_events(part.client, address, cal.sync_token);
    // A refused token leads to a full listing in the same run. Other errors aren't retried and end
    // this calendar.
    if (!listed && listed.error().is<error::Gone>()) full = true;
  }
  if (full) listed = list_events(part.client, address, std::nullopt);
  if (!listed) return fail(listed.error());

  ledger::Ledger book = pemrik_core::ingest::calendar::history(part.vault, part.account, folder.name());
  // Works on a copy, so an early return leaves cal as it was.
  auto events = cal.events;
  Counts counts;
  std::set<std::string> seen;
  for (const auto& item : listed->items) {
    const auto id = gmail::string_member(item, "id");
    if (!id) continue;
    // Noted before the checks below, so an event that is skipped still counts as listed in the
    // sweep after a full listing.
    seen.insert(*id);
    const auto known = events.find(*id);
    const std::string key = history_key(item, *id);
    const auto start = item.contains("start") ? when(item["start"]) : std::nullopt;
    const auto local = start ? start->local() : std::nullopt;
    // An event without a readable start, a cancelled one and a working location don't belong in
    // the ledger. If one was filed earlier, its line is struck and it counts as updated; otherwise
    // it is passed over.
    if (!local || gmail::string_member(item, "status") == "cancelled" || gmail::string_member(item, "eventType") == "workingLocation") {
      if (known != events.end()) {
        strike(book, known->second, *id);
        events.erase(known);
        ++counts.updated;
      }
      continue;
    }
    const std::int64_t at = local->time_since_epoch().count();
    // The horizon holds back just events not filed yet; one already filed keeps being updated even
    // if it moves further out.
    if (known == events.end() && at > now + kHorizon) continue;
    const std::string name = title(item);
    const auto end = item.contains("end") ? when(item["end"]) : std::nullopt;
    const std::string line = event_line(item, name, *start, end);
    const std::string print = state::fingerprint(line);
    // The fingerprint stands for the whole line, so a change to its text files the event again
    // even at the same time. An entry with an empty key is also filed again, which gives it one.
    if (known != events.end() && known->second.at == at && known->second.line == print && !known->second.key.empty()) {
      ++counts.unchanged;
      continue;
    }
    if (known != events.end()) {
      // Moved to another month: its line there goes.
      const auto old_month = ledger::month_of(std::chrono::sys_seconds{std::chrono::seconds{known->second.at}});
      // Both months must have the same form to compare, such as 2024-03. A whole-day event takes
      // its month from its date. Moving from 2024-03 to 2024-04 adds a replacement with empty text
      // for the old key in 2024-03.
      const auto new_month = start->whole_day ? fmt::format("{:04}-{:02}", static_cast<int>(start->date.year()),
                                                            static_cast<unsigned>(start->date.month()))
                                              : ledger::month_of(*local);
      if (old_month != new_month && !known->second.key.empty())
        book.replaces.push_back(ledger::Replaces{old_month, known->second.key, ""});
    }
    if (start->whole_day) book.add_day(start->date, key, line);
    else book.add(*local, key, line);
    ++(known == events.end() ? counts.added : counts.updated);
    events[*id] = Filed{key, at, start->whole_day, name, print};
  }
  // Just a full listing proves that an absent event is gone. A listing by token names changes
  // alone, so this sweep would then strike each unchanged event.
  if (full) {
    for (auto it = events.begin(); it != events.end();) {
      if (seen.contains(it->first)) {
        ++it;
        continue;
      }
      strike(book, it->second, it->first);
      ++counts.updated;
      it = events.erase(it);
    }
  }
  Report written;
  // The write uses up the book and reports into its own Report, so a failure adds nothing to the
  // caller's counts.
  if (auto done = std::move(book).write(part.drive, folder, calendar.name, "Google Calendar", written); !done)
    return fail(error::Drive{done.error()});
  report.added += counts.added;
  report.updated += counts.updated;
  report.unchanged += counts.unchanged;
  report.bytes_written += written.bytes_written;
  report.warnings.insert(report.warnings.end(), written.warnings.begin(), written.warnings.end());
  cal.events = std::move(events);
  // Stored with the events it belongs to: a newer token beside older events would skip the changes
  // in between.
  cal.sync_token = listed->sync_token;
  // Moves with full listings alone, so it tells the age of the last complete list, not of the last
  // run.
  if (full) cal.listed_at = now;
  return {};
}

}  // namespace

// Without a token this lists everything, with one just the changes since. singleEvents makes
// Google return each occurrence of a repeating event as its own item. If a page fails, the items
// gathered so far are dropped with the error.
Result<Events> list_events(const google::Google& client, std::string_view address,
                           const std::optional<std::string>& sync_token) {
  Events out;
  google::Query query{{"singleEvents", "true"}, {"maxResults", "2500"}};
  if (sync_token) query.emplace_back("syncToken", *sync_token);
  auto listed = google::each_page(client, address, query, "items", [&](json& page) {
    if (const auto items = page.is_object() ? page.find("items") : page.end();
        items != page.end() && items->is_array()) {
      for (auto& item : *items) out.items.push_back(std::move(item));
    }
    // Google sends the next token on the last page, so overwriting it per page leaves the right
    // one.
    out.sync_token = gmail::string_member(page, "nextSyncToken");
    return true;
  });
  if (!listed) return fail(listed.error());
  return out;
}

// Fails as a whole when the folder, the state or the calendar list can't be had; after that, most
// trouble with a single calendar becomes a warning. The clock is a parameter, read anew for each
// calendar.
Result<Report> sync_calendar_at(const services::GooglePart& part, const std::function<std::int64_t()>& now) {
  const auto progress = [&](std::string phase, std::uint64_t done, std::uint64_t total) {
    if (part.progress) part.progress(Progress{part.account, "calendar", std::move(phase), done, total});
  };
  const std::string base = part.client.endpoints.calendar_api + "/calendar/v3";
  auto top = pemrik_core::filing::source_folder(part.drive, part.vault, "calendar", part.account);
  if (!top) return fail(error::Drive{top.error()});
  const std::string key = state_key(part.vault, part.account);
  auto loaded = load_calendar_state(part.drive, key);
  if (!loaded) return fail(loaded.error());
  CalendarState state = std::move(*loaded);
  progress("Checking your calendars", 0, 0);
  auto calendars = list_calendars(part.client, base);
  if (!calendars) return fail(calendars.error());
  Report report;
  for (std::size_t i = 0; i < calendars->size(); ++i) {
    const auto& calendar = (*calendars)[i];
    progress(fmt::format("Reading {}", calendar.name), i, calendars->size());
    const std::string name = folder_for(state.calendars, calendar);
    auto folder = pemrik_core::vpath::join(*top, name);
    if (!folder) return fail(error::Drive{folder.error()});
    // A reference into the state, with an empty entry made if there is none, so what sync_one
    // changes is what the save below stores.
    CalState& cal = state.calendars[calendar.id];
    const auto done = sync_one(part, base, calendar, *folder, cal, now(), report);
    // Saved before the outcome is looked at, so calendars already done keep their progress when a
    // later one ends the run.
    if (auto saved = save_calendar_state(part.drive, key, state); !saved) return fail(saved.error());
    if (!done) {
      // These two would hit the remaining calendars as well, so they end the run. Another error is
      // noted under the calendar's name and the next one is tried.
      if (done.error().is<error::SignInExpired>() || done.error().is<error::Stopped>()) return fail(done.error());
      report.warnings.push_back(fmt::format("{}: {}", calendar.name, done.error().message()));
    }
  }
  progress("Up to date", calendars->size(), calendars->size());
  return report;
}

Result<Report> sync_calendar(const services::GooglePart& part) {
  return sync_calendar_at(part, [] {
    // Whole seconds since the Unix epoch, the unit kHorizon is measured in.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
  });
}

}  // namespace pemrik_sync::gcalendar
