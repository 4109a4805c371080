// The session's frame (open, dispatch, save after each part, finish) and the parts "top",
// "library" and "listening"; "playlists" has a file of its own.
#include "pemrik_sync/spotify/session.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/syncer.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/spotify.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace pemrik_sync::spotify {
namespace {

using nlohmann::json;
using pemrik_core::VPath;
namespace doc = pemrik_core::filing::doc;
namespace vpath = pemrik_core::vpath;
namespace export_writers = pemrik_core::ingest::spotify;

// `name` is the value sent to Spotify as `time_range`; `label` is what the reader sees in the
// headings of "top.md".
struct Range {
  std::string_view name;
  std::string_view label;
};
constexpr Range kRanges[] = {{"short_term", "last 4 weeks"}, {"medium_term", "last 6 months"}, {"long_term", "last year"}};

// The "items" list of an answer (none when it has no such member); an answer that is not an
// object, or whose "items" is not a list, is not what was asked for.
Result<const json*> items_of(const json& answer) {
  // Static because its address is returned. In the other case the pointer leads into `answer`
  // itself, so the caller must keep the answer alive while it uses the list.
  static const json none = json::array();
  if (!answer.is_object()) return fail(answer::unreadable("Spotify"));
  const auto found = answer.find("items");
  if (found == answer.end()) return &none;
  if (!found->is_array()) return fail(answer::unreadable("Spotify"));
  return &*found;
}

// The sentence a list cut at its bound adds to the report.
std::string cut_warning(std::string_view list) {
  return fmt::format("Spotify's {} went on past 50,000, so only the first 50,000 were kept", list);
}

// Line breaks go between the lines and not after the last, so the callers' own "\n\n" leaves
// exactly one blank line before the next heading.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

// The heading must open the text or follow a line break, so "### Saved episodes (3)" doesn't match
// the name "Saved episodes", while "## Saved episodes (3)" does. The heading itself is part of the
// result.
std::optional<std::string> section(std::string_view markdown, std::string_view name) {
  const std::string prefix = fmt::format("## {} (", name);
  std::size_t start = 0;
  if (!markdown.starts_with(prefix)) {
    const auto at = markdown.find("\n" + prefix);
    if (at == std::string_view::npos) return std::nullopt;
    // Steps over the line break that was matched, so the section starts at its "##".
    start = at + 1;
  }
  // The search starts after the matched prefix, so the section's own heading can't be taken for
  // its end. A "### " heading inside the section doesn't end it.
  const auto end = markdown.find("\n## ", start + prefix.size());
  std::string_view found = markdown.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  while (!found.empty() && std::isspace(static_cast<unsigned char>(found.back()))) found.remove_suffix(1);
  return std::string(found);
}

// `item` is preferred and `track` is the fallback; a null in either counts as absent, and an entry
// with neither gives nothing. The content then becomes one of three shapes, tested in this order:
// local track, episode, track.
std::optional<json> export_item(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const json* content = nullptr;
  if (entry.contains("item") && !entry["item"].is_null()) {
    content = &entry["item"];
  } else if (entry.contains("track") && !entry["track"].is_null()) {
    content = &entry["track"];
  } else {
    return std::nullopt;
  }
  // The first ten characters of the time are its day: "2024-03-05T10:11:12Z" becomes "2024-03-05".
  const std::string date = pemrik_core::unicode::first_characters(text(entry, "/added_at"), 10);
  const auto is_true = [](const json& value, const char* name) {
    return value.is_object() && value.contains(name) && value[name] == true;
  };
  // The flag may stand on the entry or on its content. A local file is told apart before the type
  // is looked at, and its name stands in when it has no uri.
  if (is_true(entry, "is_local") || is_true(*content, "is_local")) {
    std::string uri = text(*content, "/uri");
    if (uri.empty()) uri = text(*content, "/name");
    return json{{"localTrack", {{"uri", uri}}}, {"addedDate", date}};
  }
  if (content->is_object() && content->contains("type") && (*content)["type"] == "episode") {
    return json{{"episode", {{"episodeName", text(*content, "/name")}, {"showName", text(*content, "/show/name")}}},
                {"addedDate", date}};
  }
  return json{{"track",
               {{"trackName", text(*content, "/name")},
                {"artistName", text(*content, "/artists/0/name")},
                {"albumName", text(*content, "/album/name")}}},
              {"addedDate", date}};
}

// The table is static, so the returned span stays valid after the call. A new part needs an entry
// here as well as its method.
std::span<const Session::Part> Session::parts() {
  static constexpr Part kParts[] = {
      {"top", &Session::top},
      {"library", &Session::library},
      {"listening", &Session::listening},
      {"playlists", &Session::playlists},
  };
  return kParts;
}

// The state is saved first; if that fails, the folder's user isn't remembered and the save's error
// is the result.
Status Session::finish() {
  if (auto saved = save_state(*drive_, key_, state_); !saved) return fail(saved.error());
  if (auto remembered = export_writers::remember_folder_user(*drive_, vault_, account_, state_.user_id, true);
      !remembered) {
    return fail(error::Drive{remembered.error()});
  }
  return {};
}

// Makes six requests, two for each of the three ranges, and writes only once all have been read.
// Any failure returns before the write, so an earlier "top.md" is never replaced by one that lacks
// a range.
Result<Report> Session::top() {
  std::string body;
  for (std::size_t i = 0; i < std::size(kRanges); ++i) {
    say("Reading top artists and songs", i, 3);
    const Query query = {{"time_range", std::string(kRanges[i].name)}, {"limit", "50"}};
    auto artists = spotify_.get(root() + "/me/top/artists", query);
    if (!artists) return fail(artists.error());
    auto songs = spotify_.get(root() + "/me/top/tracks", query);
    if (!songs) return fail(songs.error());
    auto artist_items = items_of(*artists);
    if (!artist_items) return fail(artist_items.error());
    auto song_items = items_of(*songs);
    if (!song_items) return fail(song_items.error());
    std::vector<std::string> artist_lines, song_lines;
    for (const auto& artist : **artist_items) {
      // The number is taken from the lines so far, so each list counts from 1.
      artist_lines.push_back(fmt::format("{}. {}", artist_lines.size() + 1, text(artist, "/name")));
    }
    for (const auto& song : **song_items) {
      song_lines.push_back(fmt::format("{}. **{}** — {}", song_lines.size() + 1, text(song, "/name"),
                                       text(song, "/artists/0/name")));
    }
    // A range with no artists or no songs gets no heading for them.
    if (!artist_lines.empty()) body += fmt::format("## Top artists — {}\n\n{}\n\n", kRanges[i].label, joined(artist_lines));
    if (!song_lines.empty()) body += fmt::format("## Top songs — {}\n\n{}\n\n", kRanges[i].label, joined(song_lines));
  }
  doc::Doc document;
  document.front = {{"service", "Spotify"}};
  document.title = "Spotify top artists and songs";
  document.body = std::move(body);
  auto path = vpath::join(folder_, "top.md");
  if (!path) return fail(error::Drive{path.error()});
  Report report;
  if (auto written = doc::put_doc(*drive_, *path, document, std::nullopt, report); !written) {
    return fail(error::Drive{written.error()});
  }
  return report;
}

// Reads all four lists even when one fails, then decides whether the result is complete enough to
// write. `lists`, `kNames` and `read` share one index, and the code that fills `library` counts on
// that order, so a change to one must be made in all.
Result<Report> Session::library() {
  struct List {
    std::string_view phase, path;
    Query query;
    // Names the member that holds the list when the answer wraps it: followed artists arrive
    // inside "artists", the other three lists at the top level.
    std::optional<std::string_view> key;
  };
  const List lists[] = {{"Reading saved songs", "/me/tracks", {{"limit", "50"}}, std::nullopt},
                        {"Reading saved albums", "/me/albums", {{"limit", "50"}}, std::nullopt},
                        {"Reading followed artists", "/me/following", {{"type", "artist"}, {"limit", "50"}}, "artists"},
                        {"Reading saved podcasts", "/me/shows", {{"limit", "50"}}, std::nullopt}};
  constexpr std::string_view kNames[] = {"saved songs", "saved albums", "followed artists", "saved podcasts"};
  std::vector<std::vector<json>> read(4);
  std::vector<Error> failures;
  std::vector<std::string> cuts;
  for (std::size_t i = 0; i < 4; ++i) {
    say(lists[i].phase, i, 4);
    bool cut = false;
    auto items = spotify_.pages(root() + std::string(lists[i].path), lists[i].query, lists[i].key, &cut);
    if (items) {
      read[i] = std::move(*items);
      if (cut) cuts.push_back(cut_warning(kNames[i]));
    } else {
      // The list's slot in `read` stays empty, and the loop goes on to the next list.
      failures.push_back(items.error());
    }
  }
  // Checked over all the failures before anything else, so a stop on the fourth list is what gets
  // returned, even if the first list failed earlier for an ordinary reason.
  for (const auto& failure : failures) {
    if (failure.is_sign_in_gone() || failure.is<error::Stopped>()) return fail(failure);
  }
  auto path = vpath::join(folder_, "library.md");
  if (!path) return fail(error::Drive{path.error()});
  // An existing document isn't replaced by one with a list missing, so a single failure ends the
  // part here. Without a document, three lists out of four are still worth writing, and the
  // missing one becomes a warning; with all four failed there is nothing to write.
  if (failures.size() == 4 || (!failures.empty() && file_at(*drive_, *path))) return fail(failures.front());

  json library = {{"tracks", json::array()}, {"albums", json::array()}, {"artists", json::array()}, {"shows", json::array()}};
  // Songs, albums and podcasts come wrapped in an entry whose member holds the content, and
  // entries without it are skipped. Followed artists come unwrapped, so `read[2]` is used
  // directly.
  for (const auto& saved : read[0]) {
    if (saved.is_object() && saved.contains("track")) {
      const json& track = saved["track"];
      library["tracks"].push_back(
          {{"track", text(track, "/name")}, {"artist", text(track, "/artists/0/name")}, {"album", text(track, "/album/name")}});
    }
  }
  for (const auto& saved : read[1]) {
    if (saved.is_object() && saved.contains("album")) {
      library["albums"].push_back({{"album", text(saved["album"], "/name")}, {"artist", text(saved["album"], "/artists/0/name")}});
    }
  }
  for (const auto& artist : read[2]) library["artists"].push_back({{"name", text(artist, "/name")}});
  for (const auto& saved : read[3]) {
    if (saved.is_object() && saved.contains("show")) {
      library["shows"].push_back({{"name", text(saved["show"], "/name")}, {"publisher", text(saved["show"], "/publisher")}});
    }
  }
  doc::Doc document = export_writers::library_doc(library);
  // 64 << 20 is 67,108,864 bytes, or 64 MiB, the bound given for reading the old document.
  constexpr std::uint64_t kMostLibrary = 64 << 20;
  if (auto old = pemrik_core::files::read_start_beneath(drive_->root(), drive_->os_path(*path), kMostLibrary);
      old && pemrik_core::unicode::is_valid_utf8(*old)) {
    // None of the four lists holds saved episodes, so a section of that name in the old document
    // is carried over; rewriting would otherwise drop it. `section` trims the trailing white
    // space, so the blank line added here doesn't pile up from run to run.
    if (auto episodes = section(*old, "Saved episodes")) document.body += *episodes + "\n\n";
  }
  Report report;
  if (auto written = doc::put_doc(*drive_, *path, document, std::nullopt, report); !written) {
    return fail(error::Drive{written.error()});
  }
  for (const auto& failure : failures) report.warnings.push_back(failure.message());
  for (auto& cut : cuts) report.warnings.push_back(std::move(cut));
  return report;
}

// Takes the one answer of up to 50 recent plays, without following further pages, and adds to the
// ledger those it doesn't hold yet. `state_.last_played` isn't used to narrow the request; it only
// records the latest play seen.
Result<Report> Session::listening() {
  say("Reading recently played", 0, 0);
  auto answer = spotify_.get(root() + "/me/player/recently-played", {{"limit", "50"}});
  if (!answer) return fail(answer.error());
  pemrik_core::ingest::ledger::Ledger plays{fmt::format("spotify {} {} plays", vault_, account_)};
  std::int64_t latest = state_.last_played;
  std::uint64_t taken = 0;
  auto played_items = items_of(*answer);
  if (!played_items) return fail(played_items.error());
  for (const auto& element : **played_items) {
    // Plays without a track, a readable time or a name are passed over and not counted in `taken`.
    if (!element.is_object() || !element.contains("track") || element["track"].is_null()) continue;
    const json& track = element["track"];
    const std::string played = element.contains("played_at") && element["played_at"].is_string()
                                   ? element["played_at"].get<std::string>()
                                   : std::string();
    const auto exact = pemrik_core::ingest::dates::rfc3339(played);
    if (!exact) continue;
    // The ledger works in whole seconds, while `latest` is taken from `exact` in milliseconds: a
    // play at 10:11:12.345 is entered at 10:11:12, and the 345 milliseconds stay in the state.
    const auto at = std::optional(std::chrono::floor<std::chrono::seconds>(*exact));
    const std::string name = text(track, "/name");
    if (name.empty()) continue;
    const bool episode = track.is_object() && track.contains("type") && track["type"] == "episode";
    const auto present = [](std::string value) { return value.empty() ? std::nullopt : std::optional(std::move(value)); };
    const auto shown = present(episode ? text(track, "/show/name") : text(track, "/artists/0/name"));
    // The artist in the key can differ from the one shown: a song by B on an album by A is shown
    // with B but keyed with A. The song's own artist is used only when the album names none.
    std::optional<std::string> key_artist;
    if (episode) {
      key_artist = present(text(track, "/show/name"));
    } else {
      key_artist = present(text(track, "/album/artists/0/name"));
      if (!key_artist) key_artist = present(text(track, "/artists/0/name"));
    }
    const auto album = episode ? std::nullopt : present(text(track, "/album/name"));
    const std::string line = export_writers::play_text(
        name, shown ? std::optional<std::string_view>(*shown) : std::nullopt,
        album ? std::optional<std::string_view>(*album) : std::nullopt, episode ? " (podcast)" : "", 0, false);
    const std::string key = export_writers::play_key(
        *at, name, key_artist ? std::optional<std::string_view>(*key_artist) : std::nullopt);
    // Stays 0 when Spotify gives no unsigned duration.
    std::uint64_t duration = 0;
    if (track.is_object() && track.contains("duration_ms") && track["duration_ms"].is_number_unsigned()) {
      duration = track["duration_ms"].get<std::uint64_t>();
    }
    plays.add_if_new(*at, key, line, export_writers::same_play(*at, name, duration));
    const std::int64_t millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(exact->time_since_epoch()).count();
    latest = std::max(latest, millis);
    ++taken;
  }
  auto folder = vpath::join(folder_, "listening");
  if (!folder) return fail(error::Drive{folder.error()});
  Report written;
  auto added = std::move(plays).write(*drive_, *folder, "Listening", "Spotify", written);
  if (!added) return fail(error::Drive{added.error()});
  // Moved forward only after the ledger is written, so a failed write leaves the state as it was.
  // `latest` started from the stored value, so it never goes back.
  state_.last_played = latest;
  Report report;
  report.added = *added;
  // The counts here are plays, not documents: with 50 taken and 12 added, 38 are unchanged. The
  // comparison keeps the unsigned subtraction from wrapping below zero.
  report.unchanged = taken > *added ? taken - *added : 0;
  report.warnings = std::move(written.warnings);
  report.bytes_written = written.bytes_written;
  return report;
}

services::Spotify seam() {
  services::Spotify table;
  table.open = [](const services::SessionStart& start) -> Result<std::unique_ptr<services::Session>> {
    auto client = Spotify::make(start.syncer.http(), start.syncer.endpoints(), start.client_id,
                                start.syncer.secrets(), start.syncer.drive(), start.account, start.token);
    // Set before the client is moved into the session, which owns it from then on.
    client.run_stop = start.stop;
    auto session = Session::open(std::move(client), start.syncer.drive(), start.vault, start.account, start.progress);
    if (!session) return fail(session.error());
    return std::unique_ptr<services::Session>(std::move(*session));
  };
  table.known_account = known_account;
  table.export_folder = export_folder;
  table.unused_account = unused_account;
  table.remember_user = remember_user;
  return table;
}

}  // namespace pemrik_sync::spotify
