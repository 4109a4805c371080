// What Google Takeout exports for YouTube and YouTube Music brought into the drive: watch and
// search history (My Activity pages as HTML or JSON, in many languages) as month ledgers,
// comments as a ledger, subscriptions, the music library and one document per playlist. The
// import dispatch runs `import` for the connector "youtube"; the Takeout importer hands it a
// whole Takeout, of which it reads the YouTube folders.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::youtube {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// One watched video or one search.
struct Activity {
  struct Channel {
    std::string name, address;
  };
  std::string title;    // the video's title, or what was searched for
  std::string address;  // the activity's link as the export gives it
  std::optional<Channel> channel;
  std::chrono::sys_time<std::chrono::nanoseconds> at;
  bool music = false;  // YouTube Music
};

// Entries a history file holds but that cannot be filed.
struct Skipped {
  std::uint64_t undated = 0;     // the date could not be read
  std::uint64_t unlinked = 0;    // no link: removed or private videos
};

struct History {
  std::vector<Activity> activities;
  Skipped skipped;
};

enum class Kind { Watch, Search, Neither };
// Which history a lower-cased file name names, in the languages Takeout writes.
Kind history_by_name(std::string_view name);

// One My Activity page's activities, ads left out. Each cell is matched alone, so a page of
// hundreds of megabytes costs time in proportion to its length.
History activities_from_page(std::string_view page);
// The activities of a JSON history; a value of another shape gives none.
History activities_from_json(const nlohmann::json& history);

// Whether a text names Google's advertising, in one of the export's languages.
bool says_ads(std::string_view text);
// No-break spaces made plain, white space collapsed.
std::string clean_title(std::string_view text);
// A JSON title without the verb the export wrote before or after it ("Watched …",
// "Sie haben … angesehen", "… を視聴しました").
std::string without_verb(std::string_view title);

// One comment of a comments file.
struct Comment {
  std::chrono::sys_seconds at;
  std::string video;
  std::string text;
};
// The comments of a file's rows, found by their English column names or by what the first
// row holds; absent when the rows are not a comments table.
std::optional<std::vector<Comment>> comments_from_rows(const std::vector<std::vector<std::string>>& rows);
// Whether a CSV file (its lower-cased entry name and rows) is one playlist's videos.
bool is_playlist(std::string_view lower_name, const std::vector<std::vector<std::string>>& rows);
// Whether the trimmed text is an 11-character video id.
bool is_video_id(std::string_view text);

// Writes one document per playlist into "playlists" of the source folder, each file bound to
// its playlist's name in the item map under `state_name`. The files are (entry name, rows).
Status import_playlists(const Drive& drive, const VPath& source, const std::string& state_name,
                        const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& files,
                        filing::Report& report);

}  // namespace pemrik_core::ingest::youtube
