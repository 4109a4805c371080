#include "pemrik_sync/gcalendar/state.hpp"

#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <initializer_list>

namespace pemrik_sync::gcalendar {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;

struct Unreadable {
  std::string why;
};

void check_object(const json& value, std::string_view what, std::initializer_list<std::string_view> members) {
  if (!value.is_object()) throw Unreadable{fmt::format("{} must be an object", what)};
  const auto repeated = value.find(gmail::kRepeatedMember);
  if (repeated == value.end()) return;
  const auto name = repeated->get<std::string>();
  for (const auto member : members) {
    if (name == member) throw Unreadable{fmt::format("duplicate field `{}`", name)};
  }
}

const json* member(const json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string text_of(const json* value, std::string_view name) {
  if (value == nullptr) throw Unreadable{fmt::format("missing field `{}`", name)};
  if (!value->is_string()) throw Unreadable{fmt::format("`{}` must be a string", name)};
  return value->get<std::string>();
}

std::int64_t integer_of(const json* value, std::string_view name) {
  if (value == nullptr) throw Unreadable{fmt::format("missing field `{}`", name)};
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= INT64_MAX) return value->get<std::int64_t>();
  throw Unreadable{fmt::format("`{}` must be a 64-bit integer", name)};
}

template <typename F>
void each_entry(const json* value, std::string_view name, F&& read) {
  if (value == nullptr) return;
  if (!value->is_object()) throw Unreadable{fmt::format("`{}` must be an object", name)};
  for (const auto& [key, entry] : value->items()) {
    if (key != gmail::kRepeatedMember) read(key, entry);
  }
}

CalendarState calendar_state(const json& in) {
  check_object(in, "the Calendar state", {"calendars"});
  CalendarState state;
  each_entry(member(in, "calendars"), "calendars", [&](const std::string& id, const json& c) {
    check_object(c, "a calendar", {"folder", "sync_token", "listed_at", "events"});
    CalState cal;
    cal.folder = text_of(member(c, "folder"), "folder");
    if (const auto* token = member(c, "sync_token"); token && !token->is_null()) cal.sync_token = text_of(token, "sync_token");
    if (const auto* listed = member(c, "listed_at")) cal.listed_at = integer_of(listed, "listed_at");
    each_entry(member(c, "events"), "events", [&](const std::string& event, const json& e) {
      check_object(e, "an event", {"key", "at", "day", "title", "line"});
      Filed filed;
      if (const auto* key = member(e, "key")) filed.key = text_of(key, "key");
      filed.at = integer_of(member(e, "at"), "at");
      if (const auto* day = member(e, "day")) {
        if (!day->is_boolean()) throw Unreadable{"`day` must be a boolean"};
        filed.day = day->get<bool>();
      }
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
  out["calendars"] = Out::object();
  for (const auto& [id, cal] : state.calendars) {
    Out c = Out::object();
    c["folder"] = cal.folder;
    c["sync_token"] = cal.sync_token ? Out(*cal.sync_token) : Out(nullptr);
    c["listed_at"] = cal.listed_at;
    c["events"] = Out::object();
    for (const auto& [event, filed] : cal.events) {
      Out e = Out::object();
      e["key"] = filed.key;
      e["at"] = filed.at;
      if (filed.day) e["day"] = true;
      e["title"] = filed.title;
      e["line"] = filed.line;
      c["events"][event] = std::move(e);
    }
    out["calendars"][id] = std::move(c);
  }
  return out.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Result<CalendarState> from_text(std::string_view text) {
  const auto value = gmail::parse_reply(text);
  if (!value) return fail(error::Service{"the text is not one JSON value"});
  try {
    return calendar_state(*value);
  } catch (const Unreadable& bad) {
    return fail(error::Service{bad.why});
  }
}

Result<CalendarState> load_calendar_state(const pemrik_core::Drive& drive, std::string_view key) {
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return CalendarState{};
  auto read = from_text(**text);
  if (!read) return fail(state::damaged(key, read.error().message()));
  return read;
}

Status save_calendar_state(const pemrik_core::Drive& drive, std::string_view key, const CalendarState& state) {
  return state::save_text(drive, key, to_text(state));
}

}  // namespace pemrik_sync::gcalendar
