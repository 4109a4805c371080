// Browser profiles made at test time: a Chromium "History" database with the tables and
// columns the browsers write, a Safari "History.db", and the bookmarks files.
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

// Safari's History.db: history_items and history_visits, times in seconds since 2001.
inline void write_safari_history(const fs::path& file, const std::vector<Seen>& visits) {
  fs::create_directories(file.parent_path());
  auto db = sqlite::Database::open(file, raw_error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->run(
      "CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT,url TEXT NOT NULL UNIQUE,"
      "domain_expansion TEXT NULL,visit_count INTEGER NOT NULL,daily_visit_counts BLOB NOT NULL,"
      "weekly_visit_counts BLOB NULL,autocomplete_triggers BLOB NULL,should_recompute_derived_visit_counts INTEGER NOT NULL,"
      "visit_count_score INTEGER NOT NULL);"
      "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,history_item INTEGER NOT NULL REFERENCES "
      "history_items(id) ON DELETE CASCADE,visit_time REAL NOT NULL,title TEXT NULL,load_successful BOOLEAN NOT NULL "
      "DEFAULT 1,http_non_get BOOLEAN NOT NULL DEFAULT 0,synthesized BOOLEAN NOT NULL DEFAULT 0,redirect_source INTEGER "
      "NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE,redirect_destination INTEGER NULL UNIQUE REFERENCES "
      "history_visits(id) ON DELETE CASCADE,origin INTEGER NOT NULL DEFAULT 0,generation INTEGER NOT NULL DEFAULT 0,"
      "attributes INTEGER NOT NULL DEFAULT 0,score INTEGER NOT NULL DEFAULT 0);"));
  for (const auto& visit : visits) {
    auto item = db->prepare(
        "INSERT OR IGNORE INTO history_items(url, visit_count, daily_visit_counts, should_recompute_derived_visit_counts,"
        " visit_count_score) VALUES(?, 1, x'', 0, 0)");
    ASSERT_TRUE(item);
    item->bind(1, visit.url);
    ASSERT_TRUE(item->run());
    auto seen = db->prepare(
        "INSERT INTO history_visits(history_item, visit_time, title) "
        "VALUES((SELECT id FROM history_items WHERE url = ?), ?, NULLIF(?, ''))");
    ASSERT_TRUE(seen);
    seen->bind(1, visit.url).bind_real(2, static_cast<double>(visit.time - 978'307'200) + 0.25).bind(3, visit.title);
    ASSERT_TRUE(seen->run());
  }
}

// An XML property list made binary by plistutil, as Safari writes it.
inline void write_binary_plist(const fs::path& file, const std::string& xml) {
  fs::create_directories(file.parent_path());
  const fs::path source = file.string() + ".xml";
  pemrik_core::testing::write_file(source, xml);
  const std::string command = fmt::format("plistutil -i '{}' -o '{}' -f bin", source.string(), file.string());
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove(source);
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
