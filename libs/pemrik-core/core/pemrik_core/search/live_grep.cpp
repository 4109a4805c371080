/*
 * Feeds documents from live mounts into a running text search. The path route settles a path that
 * names one document, or says to go on without drive files; the mount search then collects places,
 * asks each source for hits and runs the line search over their texts. Both write into the same
 * `GrepRun`, whose result is also used to drop paths already found. An access check comes before a
 * source is asked and again for each hit.
 */
#include "pemrik_core/search/live_grep.hpp"

#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/live/terms.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>

namespace pemrik_core::search {
namespace {

using namespace std::chrono;

// A place to search: the mount, the names of a folder inside its source, and the drive
// folder those names denote.
struct LivePlace {
  live::Mount mount;
  // Empty for a mount below the searched folder, which is searched from its top.
  live::Names names;
  VPath folder;
};

// Looks through both the matched lines' files and the plain file list. A document searched without
// a match is in neither, so it isn't recognised here.
bool in_result(const GrepResult& result, const VPath& path) {
  for (const auto& file : result.matches.files())
    if (file.path() == path) return true;
  for (const auto& hit : result.files)
    if (hit.path == path) return true;
  return false;
}

GrepText text_of(std::string text) { return GrepText{std::in_place_type<std::string>, std::move(text)}; }

// A failure of a live source is told in the answer, once for each place; a path that isn't
// there is no failure of the source.
void note_failure(GrepResult& result, const VPath& place, const Error& error) {
  if (error.is<error::NotFound>()) return;
  for (const auto& failure : result.live_failures)
    if (failure.place == place) return;
  // Only the place is compared, so a second, different error from the same place is dropped.
  result.live_failures.push_back(LiveFailure{place, error.message()});
}

}  // namespace

bool live_ok(const walk::FileFilter& filter, const live::LiveDoc& document) {
  if (filter.has_span()) {
    const auto day = walk::live_day(document.modified);
    // With a span set, a document whose date gives no day fails.
    if (!day || !filter.day_ok(*day)) return false;
  }
  if (filter.headers.empty()) return true;
  // Each field is held as its JSON text; one that does not parse is a plain text.
  std::map<std::string, nlohmann::json> fields;
  for (const auto& [key, text] : document.fields) {
    // Parsing is told not to throw: the text 3 becomes a number, while draft doesn't parse and is
    // kept as the string "draft".
    auto value = nlohmann::json::parse(text, nullptr, false);
    fields.emplace(key, value.is_discarded() ? nlohmann::json(text) : std::move(value));
  }
  return walk::headers_ok(filter.headers, &fields);
}

Result<LiveRoute> grep_live_path(const Drive& drive, const Access& access, GrepRun& run, const glob::Glob* glob) {
  const GrepOptions& options = run.options();
  const VPath& path = options.path;
  const auto live = live::live_path(drive, path);
  if (!live) {
    // A hidden path gets the same `NotFound` as a missing one, so the answer doesn't reveal that
    // it exists.
    if (access.can_see_in(drive, path) && (live::mount_of(drive, path) || live::way_to_live(drive, path)))
      return LiveRoute::NoDriveFiles;
    return fail(disk::not_found(path));
  }
  if (!live->names.empty() && live->mount.source && access.can_read_in(drive, live->path)) {
    const auto& source = *live->mount.source;
    // A failed stat, like a folder, falls through to the visibility check at the end.
    const auto entry = live::stat_live(source, live->names);
    if (entry && entry->is_file) {
      // The search is of this one document.
      if (!access.can_search_in(drive, live->path, options.include_archive)) return LiveRoute::Done;
      if (glob && !glob->matches(live->path.name())) return LiveRoute::Done;
      auto document = live::read_cached(source, live->names);
      // The document was named by the caller, so its read error is the answer rather than a note
      // in the result.
      if (!document) return fail(document.error());
      if (live_ok(options.filter, *document)) {
        auto searched = run.search(live->path, text_of(std::move(document->text)), document->modified);
        if (!searched) return fail(searched.error());
      }
      return LiveRoute::Done;
    }
  }
  if (access.can_see_in(drive, live->path)) return LiveRoute::NoDriveFiles;
  return fail(disk::not_found(path));
}

Result<GrepRun::Next> grep_live(const Drive& drive, const Access& access, GrepRun& run, const glob::Glob* glob) {
  const GrepOptions& options = run.options();
  const auto terms = live::terms_for(options.pattern, options.regex);
  const VPath start = disk::resolve(drive.disk(), options.path).value_or(options.path);
  std::vector<LivePlace> places;
  // The start folder's own mount comes first, narrowed to the names inside it; mounts further down
  // follow.
  if (auto inside = live::live_path(drive, start)) places.push_back({inside->mount, inside->names, start});
  for (auto& mount : live::mounts_below(drive, start)) places.push_back({mount, {}, mount.at});
  const bool no_filter = options.filter.empty();
  const auto settings = drive.config();

  for (const auto& place : places) {
    if (!place.mount.source) continue;
    // The files of linked folders were searched as drive files.
    if (settings && in_place::folder_link(*settings, place.mount.at)) continue;
    if (!access.can_search_below(drive, place.folder, options.include_archive)) continue;
    const auto& source = *place.mount.source;
    live::PatternQuery pattern{options.pattern, options.regex, options.case_sensitive, place.names, kLiveHits};
    std::optional<Result<live::LiveFound>> answer = live::search_pattern_cached(source, pattern);
    // No answer at all, unlike an error, leads to the search by terms. If the pattern gave no
    // terms either, the place is skipped without a failure.
    if (!answer) {
      if (!terms) continue;
      answer = live::search_cached(source, live::LiveQuery{*terms, place.names, kLiveHits});
    }
    if (!*answer) {
      note_failure(run.result(), place.folder, answer->error());
      continue;
    }
    const live::LiveFound& found = **answer;
    // The hits received are still searched; the flag only tells that there may be more.
    if (found.at_limit) run.result().stopped = true;
    for (const auto& hit : found.hits) {
      const auto path = live::drive_path(place.mount.at, hit.path);
      if (!path) continue;
      // The earlier check was for the folder as a whole, so each hit needs its own.
      if (!access.can_search_in(drive, *path, options.include_archive)) continue;
      if (disk::resolve(drive.disk(), *path)) continue;  // copied into the drive and searched there
      if (glob && !glob->matches(path->name())) continue;
      if (in_result(run.result(), *path)) continue;
      Result<GrepRun::Next> next = GrepRun::Next::Continue;
      // A hit's own text saves reading the document, but a filter needs the date and header
      // fields, which are taken from the document.
      if (hit.text && no_filter) {
        next = run.search(*path, text_of(*hit.text), std::nullopt);
      } else {
        auto document = live::read_cached(source, hit.path);
        if (!document) {
          note_failure(run.result(), place.folder, document.error());
          continue;
        }
        if (!live_ok(options.filter, *document)) continue;
        next = run.search(*path, text_of(std::move(document->text)), document->modified);
      }
      // An error or a reached cap ends the whole search, leaving later hits and places unasked.
      if (!next || *next == GrepRun::Next::Stop) return next;
    }
  }
  return GrepRun::Next::Continue;
}

}  // namespace pemrik_core::search
