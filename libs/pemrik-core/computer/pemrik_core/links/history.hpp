// A linked browser's history, one Markdown document per calendar month: the history database
// copied privately (the browser keeps it open and locked), its visit times, one month's
// visits and the month's document, and the sentences for a history that cannot be read. The
// browser source lists, reads and searches the months through these.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/links/temp_copy.hpp"
#include "pemrik_core/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::links::browser {

struct Visit {
  std::int64_t time = 0;  // Unix seconds
  std::string url;
  std::string title;
  bool operator==(const Visit&) const = default;
};

// The browser whose files are read: its id (lower case) and its profile folder.
struct Profile {
  std::string browser;
  std::filesystem::path folder;
};

// "Chrome", "Chromium", "Brave", "Edge", "Firefox", or "Browser".
std::string label(std::string_view browser);

// The error for a history that could not be read: the permission sentence when the message
// speaks of permissions, else "couldn't read {}'s history: {}".
Error unreadable(const Profile& profile, std::string_view message);
// The error for a profile this program may not read.
Error no_access(const Profile& profile);

class History {
public:
  // None when the profile keeps no history file; else the history copied and opened.
  static Result<std::optional<History>> open(const Profile& profile);

  // The Unix time of every visit, in the database's order.
  Result<std::vector<std::int64_t>> visit_times() const;
  // The visits with start <= time < end, in time order.
  Result<std::vector<Visit>> visits(std::int64_t start, std::int64_t end) const;

private:
  History(TempCopy copy, sqlite::Database db, bool firefox)
      : copy_(std::move(copy)), db_(std::move(db)), firefox_(firefox) {}
  TempCopy copy_;
  sqlite::Database db_;
  // Firefox's places database, else a Chromium browser's History.
  bool firefox_ = false;
};

// The first second of the month and of the next, in local time; none for a key that is not
// a year and a month, or whose local midnight does not exist.
std::optional<std::pair<std::int64_t, std::int64_t>> month_range(std::string_view key);
// The local month of a Unix time as "YYYY-MM"; none when it has no local time.
std::optional<std::string> month_of(std::int64_t time);
// The month's document, or none for a month without visits.
Result<std::optional<std::string>> month_doc(const Profile& profile, const History& history, std::string_view key);

// Whether the browser is Firefox, whose history and bookmarks are both in "places.sqlite".
bool is_firefox(const Profile& profile);
// The history's file inside the profile: "places.sqlite" for Firefox, "History" for the
// Chromium browsers.
std::filesystem::path history_file(const Profile& profile);

}  // namespace pemrik_core::links::browser
