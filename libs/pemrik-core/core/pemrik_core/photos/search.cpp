/*
 * Ranks stored photo vectors against the vector of a text description. `find_like` first scores
 * all rows of the drive's and the linked table in memory, then goes through them best first and
 * applies its filters until the limit is reached, so files are looked at only as far down as
 * needed. On the way it also tends the index: rows whose file is gone are deleted and missing
 * photo info is stored. `likeness` goes the other way, from given paths to their vectors; it
 * checks no access itself and leaves the ordering to its caller.
 */
#include "pemrik_core/photos/search.hpp"

#include "pemrik_core/modes.hpp"
#include "pemrik_core/photos/index.hpp"
#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/in_place/linked_files.hpp"

#include "pemrik_embed/vectors.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <unordered_map>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;

// `info` is none when the row has none stored, which makes `find_like` read it from the file;
// `linked` decides which table a later delete or update goes to.
struct Candidate {
  float score;
  std::string path;
  bool linked;
  std::optional<std::string> info;
};

// The dot product of the query with the stored bytes read back as a vector; a higher value ranks
// earlier.
float score(const Vector& query, const std::string& stored) {
  const auto vector =
      pemrik_embed::from_bytes({reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()});
  return pemrik_embed::dot(query, vector);
}

// Every row of both indexes, scored, best first; rows of the wrong types are passed over.
Result<std::vector<Candidate>> scored_rows(const sqlite::Database& index, const Vector& query) {
  // The constant 0 or 1 records which table a row came from. UNION ALL keeps both rows of a path
  // that stands in both tables.
  auto rows = index.prepare("SELECT path, vector, 0, info FROM photos UNION ALL SELECT path, vector, 1, info FROM linked.photos");
  if (!rows) return fail(rows.error());
  std::vector<Candidate> candidates;
  for (;;) {
    auto row = rows->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto path = rows->text(0);
    auto vector = rows->blob(1);
    auto linked = rows->integer(2);
    auto info = rows->optional_text(3);
    // `!info` tests whether the column could be read, not whether it holds anything: a row without
    // info is kept and filled in later.
    if (!path || !vector || !linked || !info) continue;
    candidates.push_back({score(query, *vector), std::move(*path), *linked != 0, std::move(*info)});
  }
  // `strong_order` ranks even NaN scores consistently, where a plain `>` would break the ordering
  // the sort relies on. Equal scores keep the order in which the query gave them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return std::is_gt(std::strong_order(a.score, b.score)); });
  return candidates;
}

// `statement` must have the single placeholder ?1. The callers build only the table name into its
// text; the path is bound.
Status delete_row(const sqlite::Database& index, const std::string& statement, const std::string& key) {
  auto prepared = index.prepare(statement);
  if (!prepared) return fail(prepared.error());
  prepared->bind(1, key);
  return prepared->run();
}

}  // namespace

Result<tools::FindResult> find_like(const Drive& drive, const Access& access, const tools::FindOptions& options,
                                    std::string_view description, const std::optional<Near>& near) {
  // Checked before the state of photo search, so a wrong folder is reported even while the feature
  // is off.
  if (auto start = tools::start_folder(drive, access, options.path); !start) return fail(start.error());
  // Photo search that is off or not ready yet is no fault of the settings: its sentence is
  // shown as it stands.
  if (!enabled(drive)) return fail(error::NotReadYet{std::string(kPhotoSearchOff)});
  if (!model_ready()) {
    const auto state = model_state();
    if (state.kind == ModelState::Kind::Failed)
      return fail(error::NotReadYet{fmt::format(fmt::runtime(kModelFailed), state.failure)});
    return fail(error::NotReadYet{std::string(kModelNotReady)});
  }
  auto index = open_index(drive);
  if (!index) return fail(index.error());

  tools::FindResult result;
  // The callback fills `result` by reference. When it or `with_model` fails, the entries gathered
  // so far are dropped with the error.
  auto searched = with_model([&](pemrik_embed::Embedder& model) -> Status {
    auto start = tools::start_folder(drive, access, options.path);
    if (!start) return fail(start.error());
    std::optional<glob::Glob> glob;
    if (options.name) {
      auto compiled = glob::compile(*options.name);
      if (!compiled) return fail(compiled.error());
      glob = std::move(*compiled);
    }
    const std::uint64_t limit = options.limit == 0 ? kDefaultLimit : options.limit;
    auto query = model.query(description);
    if (!query) return fail(error::Config{query.error()});
    // The rows are read to the end before the loop starts, so it can delete and update rows with
    // no read of these tables still open.
    auto candidates = scored_rows(*index, *query);
    if (!candidates) return fail(candidates.error());

    // The real file behind each linked path, keyed by the spelling the rows use. A linked row with
    // no entry here counts as stale, but the folder and access tests come first, so a row they
    // turn down is not deleted.
    std::unordered_map<std::string, fs::path> linked_files;
    for (const auto& item : in_place::indexed_files(drive, access, *start)) linked_files.emplace(item.path.str(), item.real);
    walk::FileFilter filter;
    filter.after = options.after;
    filter.before = options.before;

    for (const Candidate& candidate : *candidates) {
      auto path = vpath::parse(candidate.path);
      if (!path) continue;
      if (!vpath::starts_with(*path, *start)) continue;
      if (!access.can_search_in(drive, *path, options.include_archive)) continue;
      if (glob && !glob->matches(path->name())) continue;
      const char* table = candidate.linked ? "linked.photos" : "photos";
      fs::path file;
      bool stale = false;
      if (candidate.linked) {
        auto mode = modes::mode_of(drive, *path);
        if (!mode) return fail(mode.error());
        // Passed over before the lookup, so the row of an excluded photo stays in the index even
        // when the map has no entry for it.
        if (*mode == modes::Mode::Excluded) continue;
        const auto found = linked_files.find(candidate.path);
        if (found == linked_files.end()) stale = true;
        else file = found->second;
      } else {
        // Resolving may find the file under another spelling. The names must match exactly: after
        // `a.jpg` became `A.jpg`, the row of the old spelling is stale.
        const auto resolved = disk::resolve(drive.disk(), *path);
        if (!resolved || resolved->names() != path->names()) stale = true;
        else file = vpath::to_os(*resolved, drive.root());
      }
      if (stale) {
        // While the drive is not open the row is only passed over and kept. A delete that fails
        // ends the whole search with its error.
        if (drive.is_open())
          if (auto gone = delete_row(*index, std::string("DELETE FROM ") + table + " WHERE path=?1", candidate.path); !gone)
            return gone;
        continue;
      }
      struct stat seen {};
      if (::lstat(file.c_str(), &seen) != 0) {
        // Only a missing file costs the row its place; after another error, such as a refused
        // permission, it is kept. `errno` is tested first, before another call can change it.
        if (errno == ENOENT && drive.is_open())
          if (auto gone = delete_row(*index, std::string("DELETE FROM ") + table + " WHERE path = ?1", candidate.path); !gone)
            return gone;
        continue;
      }
      const auto metadata = disk::Metadata::of(file, false);
      if (!metadata) continue;
      if (!metadata->is_file()) continue;
      // Photos are files, so a search for folders gives no entries; coming this late, the test
      // still lets stale rows be cleared.
      if (options.kind == walk::Kind::Folder) continue;

      std::string info_text;
      if (candidate.info) {
        info_text = *candidate.info;
      } else {
        // Read from the file once and stored for later searches. A failed update is ignored
        // because the text is already at hand; the next search to get here reads it again.
        info_text = info_json(file);
        if (auto update = index->prepare(std::string("UPDATE ") + table + " SET info=?2 WHERE path=?1")) {
          update->bind(1, candidate.path).bind(2, info_text);
          (void)update->run();
        }
      }
      // Info that cannot be parsed counts as empty, so such a photo is judged by its file's dates.
      const PhotoInfo info = photo_info::from_json(info_text).value_or(PhotoInfo{});
      if (const auto day = info.taken_day()) {
        // The day taken decides alone when there is one, and both bounds are inclusive: with
        // `after` at 10 May, a photo taken on 10 May stays and one from 9 May goes, however new
        // the file is.
        if ((options.after && *day < *options.after) || (options.before && *day > *options.before)) continue;
      } else if (!walk::span_ok(filter, *path, *metadata)) {
        continue;
      }
      if (near && !info.is_near(*near)) continue;
      // Tested after the filters, so `more` means that another matching photo exists: with a limit
      // of 10 and exactly 10 matches it stays unset.
      if (result.entries.size() >= limit) {
        result.more = true;
        break;
      }
      walk::Entry entry = tools::entry_at(drive, *path, file, *metadata);
      if (!info.empty()) entry.photo = info;
      result.entries.push_back(std::move(entry));
    }
    return {};
  });
  if (!searched) return fail(searched.error());
  return result;
}

// None means that photo search cannot answer now; an empty map means that it can, but no listed
// path has a vector.
Result<std::optional<std::map<VPath, float>>> likeness(const Drive& drive, const std::vector<VPath>& paths,
                                                       std::string_view description) {
  using Answer = std::optional<std::map<VPath, float>>;
  if (!enabled(drive) || !model_ready()) return Answer();
  auto index = open_index(drive);
  if (!index) return fail(index.error());
  auto query = Shared().query(description);
  if (!query) return fail(error::Config{query.error()});
  auto lookup = index->prepare("SELECT vector FROM photos WHERE path=?1 UNION ALL SELECT vector FROM linked.photos WHERE path=?1");
  if (!lookup) return fail(lookup.error());
  std::map<VPath, float> scores;
  for (const VPath& path : paths) {
    // SQLite refuses to bind to a statement that was stepped and not reset, so this must come
    // before `bind`.
    lookup->reset();
    lookup->bind(1, path.str());
    auto row = lookup->step();
    if (!row) return fail(row.error());
    if (!*row) continue;
    auto vector = lookup->blob(0);
    // Unlike in `scored_rows`, a vector that cannot be read fails the whole call.
    if (!vector) return fail(vector.error());
    scores.insert_or_assign(path, score(*query, *vector));
  }
  return Answer(std::move(scores));
}

}  // namespace pemrik_core::photos
