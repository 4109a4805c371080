// The drive's activity log, `.pemrik/activity.jsonl`: one JSON line for every tool call an AI
// app makes and every change made through the app. The MCP server, the Ask agent and the
// file changes append to it; the desktop's AI access screen pages through it newest first.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::activity {

// Who acted: an AI app (or the Ask agent) through tools, or the user in the app.
enum class Actor { Ai, You };

struct Event {
  std::string at;  // RFC 3339, local time, nine fractional digits, numeric offset
  Actor actor = Actor::Ai;
  std::string client;
  std::string tool;
  std::string detail;
  std::vector<std::string> paths;
  std::optional<std::string> error;

  // An AI app's call, stamped now.
  static Event make(std::string client, std::string tool, std::string detail);
  // The user's own action, stamped now.
  static Event owner(std::string action, std::string detail, const std::vector<VPath>& paths);

  bool operator==(const Event&) const = default;
};

// Which entries a page shows.
enum class Filter { All, Ai, You };
// The front end's word for a filter ("all", "ai", "you"); anything else is refused.
std::optional<Filter> filter_from(std::string_view word);

// One AI app's use over the last seven days.
struct Summary {
  std::string client;
  std::uint64_t requests = 0;
  std::uint64_t files_shared = 0;
  bool operator==(const Summary&) const = default;
};

struct Page {
  std::vector<Event> events;     // newest first
  std::vector<Summary> summary;  // by client id, byte order
  std::optional<std::string> before;
};

// The most paths one entry keeps.
inline constexpr std::size_t kMaxPaths = 50;

// Appends the entry as one line; a drive that is no longer open is left alone (success).
Status record(const Drive& drive, Event event);
// Every entry that can be read, in file order.
Result<std::vector<Event>> read(const Drive& drive);
// The last `limit` entries (of one AI app when `client` is given), oldest first.
Result<std::vector<Event>> recent(const Drive& drive, const std::optional<std::string>& client,
                                  std::size_t limit);
// The last `limit` entries of the log, oldest first, reading only as much of its end as they
// take (so the time does not grow with the log); lines that don't read are skipped.
Result<std::vector<Event>> newest(const Drive& drive, std::size_t limit);
// One page, newest first, before the cursor, with the seven-day summary.
Result<Page> recent_filtered(const Drive& drive, Filter filter,
                             const std::optional<std::string>& before, std::size_t limit);

// One line of the log as an entry; none for a line that isn't one (the log skips it).
std::optional<Event> from_line(std::string_view line);

// The time and actor of a line laid out as `to_line` writes it, read from its first bytes
// without parsing it; none for any other layout. When the line reads as an entry at all, the
// entry has this time and actor, so a page can pass over lines it will never show.
struct Head {
  std::string_view at;
  Actor actor = Actor::Ai;
};
std::optional<Head> head_of(std::string_view line);
// The entry's line, without the line feed: compact, keys in their fixed order.
std::string to_line(const Event& event);
nlohmann::ordered_json to_json(const Event& event);
nlohmann::ordered_json to_json(const Summary& summary);

// The local time now, as entries carry it.
std::string now_text();

// Reads an RFC 3339 date and time into nanoseconds since 1970 UTC.
std::optional<__int128> parse_rfc3339(std::string_view text);

}  // namespace pemrik_core::activity
