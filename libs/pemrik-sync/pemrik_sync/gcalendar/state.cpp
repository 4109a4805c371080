/*
 * Turns the Calendar state into JSON text and back, and keeps that text on the drive under the key
 * from state_key(). Saving goes through to_text(), loading through from_text() and
 * calendar_state(). The writer and the reader name the same members, so a change to one has to be
 * made in the other too.
 */
#include "pemrik_sync/gcalendar/state.hpp"

#include "pemrik_sync/ordered_members.hpp"
#include "pemrik_sync/state_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gcalendar {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;
using namespace state_reader;

CalendarState calendar_state(const json& in) {
  check_object(in, "the Calendar state", {"calendars"});
  CalendarState state;
  each_entry(member(in, "calendars"), "calendars", [&](const std::string& id, const json& c) {
    check_object(c, "a calendar", {"folder", "sync_token", "listed_at", "events"});
    CalState cal;
    cal.folder = text_of(member(c, "folder"), "folder");
    cal.sync_token = nullable_text(member(c, "sync_token"), "sync_token");
    // State without this member keeps 0, which token_usable() counts as too old, so the stored
    // token is not used.
    if (const auto* listed = member(c, "listed_at")) cal.listed_at = integer_of(listed, "listed_at");
    each_entry(member(c, "events"), "events", [&](const std::string& event, const json& e) {
      check_object(e, "an event", {"key", "at", "day", "title", "line"});
      Filed filed;
      // The key may be missing; it then stays empty and strike() uses the event id in its place.
      if (const auto* key = member(e, "key")) filed.key = text_of(key, "key");
      filed.at = integer_of(member(e, "at"), "at");
      filed.day = flag_of(member(e, "day"), "day");
      filed.title = text_of(member(e, "title"), "title");
      filed.line = text_of(member(e, "line"), "line");
      cal.events[event] = std::move(filed);
    });
    state.calendars[id] = std::move(cal);
  });
  return state;
}

}  // namespace

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync calendar {} {}", vault, account);
}

std::string to_text(const CalendarState& state) {
  Out out = Out::object();
  out["calendars"] = ordered_members(state.calendars, [](const CalState& cal) {
    Out c = Out::object();
    c["folder"] = cal.folder;
    // A missing token is written as null, so the member is there for each calendar.
    c["sync_token"] = cal.sync_token ? Out(*cal.sync_token) : Out(nullptr);
    c["listed_at"] = cal.listed_at;
    c["events"] = ordered_members(cal.events, [](const Filed& filed) {
      Out e = Out::object();
      e["key"] = filed.key;
      e["at"] = filed.at;
      // Written for whole-day events only, so the reader finds no member for timed ones.
      if (filed.day) e["day"] = true;
      e["title"] = filed.title;
      e["line"] = filed.line;
      return e;
    });
    return c;
  });
  // Titles come from outside and may hold broken UTF-8. By default dump() throws on it; replace
  // puts a substitute character there, and the state can still be saved.
  return out.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Result<CalendarState> from_text(std::string_view text) { return read<CalendarState>(text, calendar_state); }

Result<CalendarState> load_calendar_state(const pemrik_core::Drive& drive, std::string_view key) {
  return load<CalendarState>(drive, key, from_text);
}

Status save_calendar_state(const pemrik_core::Drive& drive, std::string_view key, const CalendarState& state) {
  return state::save_text(drive, key, to_text(state));
}

}  // namespace pemrik_sync::gcalendar
