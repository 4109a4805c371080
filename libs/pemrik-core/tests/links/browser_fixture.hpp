// Browser profiles made at test time: a Chromium "History" database with the tables and
// columns the browsers write, and a real Firefox profile made by Firefox itself.
#pragma once

#include "drive_fixture.hpp"

#include "pemrik_core/sqlite.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pemrik_core::links::testing {

namespace fs = std::filesystem;

struct Seen {
  std::int64_t time = 0;  // Unix seconds
  std::string url;
  std::string title;
};

inline Error raw_error(std::string_view message) { return error::Live{std::string(message)}; }

// Chromium's History: the urls and visits tables as Chromium creates them.
inline void write_chromium_history(const fs::path& file, const std::vector<Seen>& visits) {
  fs::create_directories(file.parent_path());
  auto db = sqlite::Database::open(file, raw_error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->run(
      "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
      "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
      "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);"
      "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,"
      "from_visit INTEGER,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,"
      "visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL);"));
  for (const auto& visit : visits) {
    const std::int64_t micros = (visit.time + 11'644'473'600) * 1'000'000;
    auto url = db->prepare("INSERT INTO urls(url, title, last_visit_time) VALUES(?, NULLIF(?, ''), ?)");
    ASSERT_TRUE(url);
    url->bind(1, visit.url).bind(2, visit.title).bind(3, micros);
    ASSERT_TRUE(url->run());
    auto seen = db->prepare("INSERT INTO visits(url, visit_time) VALUES(last_insert_rowid(), ?)");
    ASSERT_TRUE(seen);
    seen->bind(1, micros);
    ASSERT_TRUE(seen->run());
  }
}

// A Firefox profiles' folder as Debian's firefox-esr made it (make_firefox_profile.py, run
// once per version of the script and kept in the build tree): "firefox/profiles.ini" naming
// one profile whose places.sqlite holds three visited loopback pages and three bookmarks, and
// "visits.json" with the pages' address ("base") and the profile's folder name ("profile").
inline fs::path firefox_made() {
  const fs::path script = fs::path(PEMRIK_TEST_DATA).parent_path() / "links" / "make_firefox_profile.py";
  const std::string text = pemrik_core::testing::read_file(script);
  const fs::path ready = fs::path(PEMRIK_BINARY_DIR) / "firefox-profiles" / std::to_string(std::hash<std::string>{}(text));
  if (fs::exists(ready / "visits.json")) return ready;
  fs::create_directories(ready.parent_path());
  std::string pattern = (ready.parent_path() / "making-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const std::string command = fmt::format("python3 '{}' '{}'", script.string(), pattern);
  if (std::system(command.c_str()) != 0) {
    fs::remove_all(pattern);
    ADD_FAILURE() << "Firefox's profile couldn't be made: " << command;
    return ready;
  }
  std::error_code taken;
  fs::rename(pattern, ready, taken);  // another test process may have been first
  if (taken) fs::remove_all(pattern, taken);
  return ready;
}

// The Unix second of a UTC wall-clock time.
inline std::int64_t utc(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = static_cast<int>(month) - 1;
  parts.tm_mday = static_cast<int>(day);
  parts.tm_hour = static_cast<int>(hour);
  parts.tm_min = static_cast<int>(minute);
  return static_cast<std::int64_t>(::timegm(&parts));
}

// A zone three hours behind UTC whose clock skips midnight on 1 April (summer time, two
// hours behind) and shows midnight twice on 1 October.
inline constexpr const char* kClockChangeZone = "STD3DST,J91/0,J274/1";

}  // namespace pemrik_core::links::testing
