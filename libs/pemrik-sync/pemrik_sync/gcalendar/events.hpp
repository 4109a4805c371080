// What a calendar's ledger says of a Google Calendar event: its start and end on the local
// clock, its title, its key, its one-line entry and the struck entry of an event that went
// away, and the folder each calendar gets. The Calendar run and the fuzz target use them.
#pragma once

#include "pemrik_sync/gcalendar/state.hpp"

#include "pemrik_core/ingest/read/ledger.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::gcalendar {

// A whole day, or an instant.
struct When {
  bool whole_day = false;
  std::chrono::year_month_day date{};
  std::chrono::sys_seconds instant{};

  // The instant itself, or the local midnight that begins the day (none when that time does
  // not exist on this computer's clock).
  std::optional<std::chrono::sys_seconds> local() const;
};

struct CalendarInfo {
  std::string id;
  std::string name;
};

// "dateTime" as RFC 3339, else "date" as %Y-%m-%d; none for anything else.
std::optional<When> when(const nlohmann::json& value);
// The summary with white space made single, else "Busy" or "(no title)"; "**" removed.
std::string title(const nlohmann::json& event);
// The iCalUID (else the id), with the original start of a recurring instance.
std::string history_key(const nlohmann::json& event, std::string_view id);
// "**Title** · until 11:30 · tentative · you declined · Room · with A, B — description".
std::string event_line(const nlohmann::json& event, std::string_view title, const When& start,
                       const std::optional<When>& end);
// Files "~~**Title**~~ · cancelled" in place of the event's line.
void strike(pemrik_core::ingest::ledger::Ledger& ledger, const Filed& filed, std::string_view id);
// The calendar's folder name: kept once chosen, else its name made safe and numbered apart,
// ignoring case, from the account's other calendars.
std::string folder_for(std::map<std::string, CalState>& calendars, const CalendarInfo& calendar);

// Whether a calendar's stored token may be used: its last full listing is under 30 days old.
bool token_usable(const CalState& calendar, std::int64_t now);

}  // namespace pemrik_sync::gcalendar
