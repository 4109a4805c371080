// What the Calendar copy of one account and vault keeps between runs: for every calendar ever
// read, its folder, its sync token, when it was last listed in full and the events that have
// a line in its ledger. The Calendar run and the fuzz target use it.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::gcalendar {

// One event with a line in the ledger.
struct Filed {
  std::string key;
  std::int64_t at = 0;  // start in Unix seconds; a whole-day event's local midnight
  bool day = false;
  std::string title;
  std::string line;  // fingerprint of the line
  bool operator==(const Filed&) const = default;
};

struct CalState {
  std::string folder;
  std::optional<std::string> sync_token;
  std::int64_t listed_at = 0;
  std::map<std::string, Filed> events;
  bool operator==(const CalState&) const = default;
};

struct CalendarState {
  std::map<std::string, CalState> calendars;
  bool operator==(const CalendarState&) const = default;
};

// "sync calendar {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);
std::string to_text(const CalendarState& state);
Result<CalendarState> from_text(std::string_view text);
Result<CalendarState> load_calendar_state(const pemrik_core::Drive& drive, std::string_view key);
Status save_calendar_state(const pemrik_core::Drive& drive, std::string_view key, const CalendarState& state);

}  // namespace pemrik_sync::gcalendar
