// Calendar events filed as month ledgers: one ledger per calendar, one line per event. The
// `calendar` connector imports .ics files (alone, in a folder, a zip or a Takeout) through
// `import`; the Google Calendar sync names its ledgers with `history` so both meet in one.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/calendar_time.hpp"
#include "pemrik_core/ingest/read/calendar.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::calendar {

// The ledger of one calendar; `calendar` is its label made safe (150 bytes).
ledger::Ledger history(std::string_view vault, std::string_view account, std::string_view calendar);

struct EventEntry {
  std::string key;
  std::chrono::sys_seconds start;
  std::string line;
};

// The key, start and Markdown line of one event; absent without a readable DTSTART.
std::optional<EventEntry> event_entry(std::span<const Line> lines, const Zones& zones);
// The first property of that name, unescaped, its white space made single blanks.
std::optional<std::string> property_text(std::span<const Line> lines, std::string_view name);
// How an ATTENDEE or ORGANIZER is shown: the CN, else the address as written.
std::optional<std::string> person(const Line& line);
// The lower-case e-mail address the text is, unless it is a calendar's own address.
std::optional<std::string> person_address(std::string_view text);
// Whether the text is an address Google Calendar gives to a calendar rather than a person.
bool is_calendar_id(std::string_view text);

// Every calendar file of what was picked, one ledger per calendar.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::calendar
