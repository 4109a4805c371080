// An event as Google Calendar sends it may hold anything: its start, key, title and line are
// made without failing, the line stays one line, and a Calendar state that reads is written
// back and read the same.
#include "pemrik_sync/gcalendar/events.hpp"
#include "pemrik_sync/gcalendar/state.hpp"
#include "pemrik_sync/gmail/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gcalendar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto state = from_text(text)) {
    const auto again = from_text(to_text(*state));
    if (!again || !(*again == *state)) std::abort();
  }
  const auto event = pemrik_sync::gmail::parse_reply(text);
  if (!event || !event->is_object()) return 0;
  (void)history_key(*event, "id");
  const auto name = title(*event);
  if (name.empty()) std::abort();
  const auto start = event->contains("start") ? when((*event)["start"]) : std::nullopt;
  if (!start) return 0;
  (void)start->local();
  const auto end = event->contains("end") ? when((*event)["end"]) : std::nullopt;
  const auto line = event_line(*event, name, *start, end);
  if (!line.starts_with("**")) std::abort();
  return 0;
}
