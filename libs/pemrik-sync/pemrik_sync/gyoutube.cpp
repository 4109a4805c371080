/*
 * Reads an account's liked videos, subscriptions and playlists from YouTube and writes them as
 * Markdown documents. sync_youtube runs the three steps in that order; a list that can't be read
 * is noted in `failed` and the next step still runs, while a liked or subscriptions document that
 * can't be written ends the run at once. The file of each playlist is kept in a state text, which
 * must be loaded before the playlist step and saved after it. Lists come in through `all`, and the
 * line functions turn their items into text.
 */
#include "pemrik_sync/gyoutube.hpp"

#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/google/pages.hpp"
#include "pemrik_sync/ordered_members.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/state_reader.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/format.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace pemrik_sync::gyoutube {
namespace {

using nlohmann::json;
using pemrik_core::filing::Report;
using pemrik_core::filing::doc::Doc;
namespace vpath = pemrik_core::vpath;

// Wraps a core drive error in error::Drive, so the callers can return it as an error of this
// library.
Status write(const pemrik_core::Drive& drive, const vpath::VPath& path, const Doc& doc, Report& report) {
  if (auto written = pemrik_core::filing::doc::put_text(drive, path, doc.render(), std::nullopt, report); !written)
    return fail(error::Drive{written.error()});
  return {};
}

// The line break goes between lines, so "a" and "b" give "a\nb" with none at the end. An empty
// `out` marks the first line; that works because the lines passed in begin with "- " and are never
// empty.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// The number in the warning is what was really read, which can be a little over kMostItems because
// pages are taken whole.
void note_cap(const Items& items, std::string_view what, Report& report) {
  if (items.capped)
    report.warnings.push_back(
        fmt::format("{}: only the first {} items were copied", what, pemrik_core::format::count(items.items.size())));
}

// Writes one document per playlist; the first error that ends the step.
std::optional<Error> file_playlists(const services::GooglePart& part, const std::string& base,
                                    const vpath::VPath& top, UniquePaths& paths, Report& report) {
  auto listed = all(part.client, base + "/playlists", {{"part", "snippet,contentDetails"}, {"mine", "true"}});
  if (!listed) return listed.error();
  note_cap(*listed, "Playlists", report);
  auto playlists = std::move(listed->items);
  // Gives an empty string for an entry without a text id, so the sort below can compare any
  // entries without throwing. The loop then skips those entries.
  const auto id_of = [](const json& p) { return p.is_object() && p.contains("id") && p["id"].is_string() ? p["id"].get<std::string>() : std::string(); };
  // Ordering by id makes the playlists ask for their paths in the same order however Google lists
  // them, which matters when two new ones share a title.
  std::stable_sort(playlists.begin(), playlists.end(), [&](const json& a, const json& b) { return id_of(a) < id_of(b); });
  auto folder = vpath::join(top, "playlists");
  if (!folder) return Error(error::Drive{folder.error()});
  for (const auto& playlist : playlists) {
    if (!playlist.is_object() || !playlist.contains("id") || !playlist["id"].is_string()) continue;
    const std::string id = playlist["id"];
    std::string title = text(playlist, "/snippet/title");
    if (title.empty()) title = "Untitled playlist";
    // Makes the n-th candidate path for this title: the plain file name for n up to 1, a numbered
    // form of it above that. The number is put on made->name(), the name as md_path formed it, not
    // on the raw title.
    auto path = paths.path_for(id, [&](std::uint64_t n) -> Result<pemrik_core::VPath> {
      auto made = pemrik_core::filing::md_path(*folder, title);
      if (!made) return fail(made.error());
      if (n <= 1) return made;
      auto numbered = vpath::join(*folder, numbered_file(made->name(), n));
      if (!numbered) return fail(numbered.error());
      return numbered;
    });
    if (!path) return path.error();
    auto items = all(part.client, base + "/playlistItems", {{"part", "snippet,contentDetails"}, {"playlistId", id}});
    if (!items) {
      // An expired sign-in or a stop would meet the next playlists too, so it ends the step.
      // Another error costs just this playlist: it becomes a warning, and the document of an
      // earlier run is left as it was.
      if (items.error().is<error::SignInExpired>() || items.error().is<error::Stopped>()) return items.error();
      report.warnings.push_back(fmt::format("{}: {}", title, items.error().message()));
      continue;
    }
    note_cap(*items, title, report);
    std::vector<std::string> lines;
    for (const auto& item : items->items) {
      // Items without a video id give no line, so the "videos" count below is the number of lines
      // written, not of items read.
      if (auto line = playlist_line(item)) lines.push_back(std::move(*line));
    }
    Doc doc;
    doc.front = {{"service", "YouTube"}, {"playlist", title}, {"videos", lines.size()}};
    doc.title = title;
    const auto description = text(playlist, "/snippet/description");
    doc.body = (description.empty() ? "" : description + "\n\n") + joined(lines);
    if (auto written = write(part.drive, *path, doc, report); !written) return written.error();
  }
  return std::nullopt;
}

}  // namespace

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync youtube {} {}", vault, account);
}

std::string to_text(const YouTubeState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["playlists"] = ordered_members(state.playlists, [](const std::string& path) { return path; });
  // The replace handler matters: with the default one, dump throws on text that isn't valid UTF-8.
  // Here the bad bytes become replacement characters.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<YouTubeState> from_text(std::string_view text) {
  using namespace state_reader;
  return read<YouTubeState>(text, [](const json& in) {
    check_object(in, "the YouTube state", {"playlists"});
    YouTubeState state;
    each_entry(member(in, "playlists"), "playlists",
               [&](const std::string& id, const json& path) { state.playlists[id] = text_of(&path, "a playlist's path"); });
    return state;
  });
}

Result<Items> all(const google::Google& client, std::string_view address, const google::Query& query) {
  Items out;
  google::Query pairs = query;
  pairs.emplace_back("maxResults", "50");
  // Stays true until a page has come in, which tells a list that was not found from one lost
  // part-way.
  bool first = true;
  auto listed = google::each_page(client, address, pairs, "items", [&](json& page) {
    first = false;
    if (const auto items = page.is_object() ? page.find("items") : page.end();
        items != page.end() && items->is_array()) {
      for (auto& item : *items) out.items.push_back(std::move(item));
    }
    // The limit is checked after a whole page is in, so 19,990 items and a page of 50 end at
    // 20,040. The list counts as capped just when this last page names another one; a list that
    // ends exactly at the limit is complete.
    if (out.items.size() < kMostItems) return true;
    out.capped = gmail::string_member(page, "nextPageToken").has_value();
    return false;
  });
  // A list that isn't there is empty; one that goes missing part-way is no whole list.
  if (!listed && !(first && listed.error().is<error::NotFound>())) return fail(listed.error());
  return out;
}

Result<Report> sync_youtube(const services::GooglePart& part) {
  // The total of 3 stands for the three steps below, with `done` counting those already finished.
  const auto progress = [&](std::string_view phase, std::uint64_t done) {
    if (part.progress) part.progress(Progress{part.account, "youtube", std::string(phase), done, 3});
  };
  const std::string base = part.client.endpoints.youtube_api + "/youtube/v3";
  auto top = pemrik_core::filing::source_folder(part.drive, part.vault, "youtube", part.account);
  if (!top) return fail(error::Drive{top.error()});
  Report report;
  std::vector<Error> failed;

  progress("Reading liked videos", 0);
  // When the list can't be read the document isn't touched, so the copy of an earlier run stays.
  if (auto liked = all(part.client, base + "/videos", {{"part", "snippet"}, {"myRating", "like"}}); liked) {
    note_cap(*liked, "Liked videos", report);
    std::vector<std::string> lines;
    for (const auto& video : liked->items) {
      if (auto line = liked_line(video)) lines.push_back(std::move(*line));
    }
    Doc doc{{{"service", "YouTube"}, {"videos", lines.size()}}, "YouTube liked videos", joined(lines)};
    auto path = vpath::join(*top, "liked videos.md");
    if (!path) return fail(error::Drive{path.error()});
    if (auto written = write(part.drive, *path, doc, report); !written) return fail(written.error());
  } else {
    failed.push_back(liked.error());
  }

  progress("Reading subscriptions", 1);
  if (auto subscribed = all(part.client, base + "/subscriptions", {{"part", "snippet"}, {"mine", "true"}}); subscribed) {
    note_cap(*subscribed, "Subscriptions", report);
    std::vector<std::string> lines;
    for (const auto& item : subscribed->items) {
      if (auto line = subscription_line(item)) lines.push_back(std::move(*line));
    }
    // The lines are sorted before they are joined, so the document doesn't depend on the order of
    // Google's reply.
    sort_subscriptions(lines);
    Doc doc{{{"service", "YouTube"}, {"channels", lines.size()}}, "YouTube subscriptions", joined(lines)};
    auto path = vpath::join(*top, "subscriptions.md");
    if (!path) return fail(error::Drive{path.error()});
    if (auto written = write(part.drive, *path, doc, report); !written) return fail(written.error());
  } else {
    failed.push_back(subscribed.error());
  }

  progress("Reading playlists", 2);
  const std::string key = state_key(part.vault, part.account);
  auto loaded = state_reader::load<YouTubeState>(part.drive, key, from_text);
  // Ends the run before a playlist is written: without the known paths, playlists could be given
  // other files than the ones they have.
  if (!loaded) return fail(loaded.error());
  UniquePaths paths(loaded->playlists);
  if (auto ended = file_playlists(part, base, *top, paths, report)) failed.push_back(std::move(*ended));
  // Done even when the playlist step ended early, so the paths already handed out are kept for the
  // next run.
  loaded->playlists = paths.paths();
  if (auto saved = state::save_text(part.drive, key, to_text(*loaded)); !saved) return fail(saved.error());

  // One list that met an expired sign-in or a stop fails the whole run, even if the other two were
  // copied.
  for (const auto& e : failed) {
    if (e.is<error::SignInExpired>() || e.is<error::Stopped>()) return fail(e);
  }
  // A step adds at most one error, so three means that nothing could be finished and the first
  // error is returned. With one or two, the run succeeds and they become warnings.
  if (failed.size() == 3) return fail(failed.front());
  for (const auto& e : failed) report.warnings.push_back(e.message());
  progress("Up to date", 3);
  return report;
}

}  // namespace pemrik_sync::gyoutube
