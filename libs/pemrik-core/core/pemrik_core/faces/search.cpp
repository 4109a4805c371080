/*
 * Finds the photos a person appears in, starting from a query photo or from a name. Both routes
 * end in search, which compares query vectors with each indexed face and reduces the hits to one
 * per photo. find_person gets its vector by running the model on the photo; named gathers the
 * vectors of the faces confirmed for that person. tool picks the route from its arguments, and
 * narrow can then reorder and shorten a finished result. The routes hold the writer lock from
 * start to end, while search and narrow take none themselves.
 */
#include "pemrik_core/faces/search.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/photos/search.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;

// A negative width or height counts as zero, so two negative sides can't multiply into a positive
// area.
float area(const pemrik_embed::faces::Face& face) { return std::max(0.0f, face.bbox[2]) * std::max(0.0f, face.bbox[3]); }

// Uses lstat, so a symbolic link is not a regular file here, even if it points to one.
bool regular(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Status ready(const Drive& drive) {
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  if (!enabled(drive)) return fail(error(kOff));
  return {};
}

nlohmann::ordered_json ordered(const PersonMatch& match) {
  return {{"path", match.path.str()}, {"face_id", match.face_id}, {"score", match.score}, {"classification", match.classification}};
}

}  // namespace

std::string to_json_text(const SearchResult& result) {
  nlohmann::ordered_json faces = nlohmann::ordered_json::array();
  // Each face is written by its own to_json_text and parsed back; ordered_json keeps the key order
  // through that.
  for (const auto& face : result.faces) faces.push_back(nlohmann::ordered_json::parse(to_json_text(face)));
  nlohmann::ordered_json matches = nlohmann::ordered_json::array();
  for (const auto& match : result.matches) matches.push_back(ordered(match));
  return nlohmann::ordered_json{{"faces", std::move(faces)}, {"matches", std::move(matches)}}.dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Goes through the text, so both forms carry the same values and invalid UTF-8 is already
// replaced.
nlohmann::json to_json(const SearchResult& result) { return nlohmann::json::parse(to_json_text(result)); }

// Three stages: keep faces close enough to any query, fold them to the best face per visible
// photo, then sort and drop small pictures and other sizes of the same photo. The vector test
// comes first because it needs only memory, while the later tests look at the drive and so run on
// few rows.
Result<std::vector<PersonMatch>> search(const Drive& drive, const Access& access, const sqlite::Database& index,
                                        const std::vector<std::vector<float>>& queries, bool include_archive) {
  if (queries.empty()) return std::vector<PersonMatch>{};
  auto cache = load(drive.root(), index);
  if (!cache) return fail(cache.error());
  const Cached& held = ***cache;
  struct Candidate {
    std::size_t row;
    float similarity;
  };
  std::vector<Candidate> candidates;
  for (std::size_t r = 0; r < held.rows.size(); ++r) {
    // The vectors lie end to end in one array, so row r starts at r * kDimensions.
    const float* values = held.vectors.data() + r * kDimensions;
    float best = -1.0f;
    for (const auto& query : queries) {
      float dot = 0;
      // A query shorter than kDimensions is compared on the values it has, without reading past
      // its end.
      const std::size_t n = std::min(query.size(), kDimensions);
      for (std::size_t i = 0; i < n; ++i) dot += query[i] * values[i];
      // The best query counts, not the average: with scores 0.2 and 0.7 the face gets 0.7, so one
      // good likeness among many confirmed faces is enough.
      best = std::max(best, dot);
    }
    if (best >= kCandidate) candidates.push_back({r, best});
  }

  std::map<std::string, Candidate> best_of;
  std::vector<std::string> order;
  for (const auto& candidate : candidates) {
    const Row& row = held.rows[candidate.row];
    if (!visible(drive, access, row.path, include_archive)) continue;
    if (!row.linked && !photo_path(drive, row.path, false)) continue;
    // A linked photo lies outside the usual lookup, so its local file must exist and be a regular
    // file.
    if (row.linked) {
      const auto file = in_place::local_file(drive, row.path);
      if (!file || !regular(*file)) continue;
    }
    const std::string key = row.path.str();
    auto [at, fresh] = best_of.emplace(key, candidate);
    // The map sorts by path, so the order of first sight is kept apart. A tie keeps the earlier
    // face, as only a higher score replaces it.
    if (fresh) order.push_back(key);
    else if (candidate.similarity > at->second.similarity) at->second = candidate;
  }
  std::vector<PersonMatch> matches;
  for (const auto& key : order) {
    const Candidate& kept = best_of.at(key);
    const Row& row = held.rows[kept.row];
    // The score is clamped for display, against rounding just above 1; the class is chosen from
    // the raw value.
    matches.push_back(PersonMatch{row.path, row.id, std::clamp(kept.similarity, -1.0f, 1.0f),
                                  kept.similarity < kMatch ? "borderline" : "match"});
  }
  std::stable_sort(matches.begin(), matches.end(), [](const PersonMatch& a, const PersonMatch& b) {
    // Equal scores fall back to the path, so the same search gives the same order each time.
    if (a.score != b.score) return a.score > b.score;
    return a.path.str() < b.path.str();
  });
  std::vector<PersonMatch> tidy;
  std::set<std::string> keys;
  for (auto& match : matches) {
    // With no file found by either lookup the size test is skipped and the match stays.
    std::optional<fs::path> file = photo_path(drive, match.path, false);
    if (!file) file = in_place::local_file(drive, match.path);
    if (file && photos::too_small(*file)) continue;
    // Of photos sharing a key only the first is kept, which after the sort is the best one. Small
    // pictures were skipped before this, so they can't use up the key of a larger copy.
    if (!keys.insert(sizes_key(match.path)).second) continue;
    tidy.push_back(std::move(match));
  }
  return tidy;
}

// Can succeed with faces but no matches, when there is no face or no clear main one; the caller
// then shows the faces and calls again with the chosen position. The faces are detected afresh on
// each call, so the photo must be given again.
Result<SearchResult> find_person(const Drive& drive, const Access& access, std::string_view photo,
                                 std::optional<std::uint64_t> face, bool include_archive) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (auto ok = ready(drive); !ok) return fail(ok.error());
  SearchResult out;
  auto done = with_model([&](const pemrik_embed::faces::FaceModel& model) -> Status {
    // Tested again after the wait for the model and once more after detection, as the drive may be
    // closed or the switch turned off meanwhile.
    if (auto ok = ready(drive); !ok) return ok;
    auto decoded = picture(photo);
    if (!decoded) return fail(decoded.error());
    auto found = detect_in(model, *decoded);
    if (!found) return fail(found.error());
    out.faces = details(hash::sha256_hex(photo), *found);
    // Only the owner's photos are staged, so a search by another caller doesn't replace the faces
    // the owner is about to name.
    if (access.is_owner())
      if (auto staged = stage(drive, out.faces, *found); !staged) return staged;
    std::size_t chosen = 0;
    if (face) {
      chosen = static_cast<std::size_t>(*face);
    } else if (found->empty()) {
      // Without a choice the first face is used only if it has at least twice the area of the
      // second: 9000 against 4000 goes on, 9000 against 5000 stops here.
      return {};
    } else if (found->size() >= 2 && area((*found)[0]) < 2 * area((*found)[1])) {
      return {};
    }
    // Catches a given position past the end, and any position when the photo has no faces.
    if (chosen >= found->size()) return fail(error("choose one of the faces shown"));
    if (auto ok = ready(drive); !ok) return ok;
    auto db = open(drive);
    if (!db) return fail(db.error());
    auto matches = search(drive, access, *db, {(*found)[chosen].vector}, include_archive);
    if (!matches) return fail(matches.error());
    out.matches = std::move(*matches);
    return {};
  });
  if (!done) return fail(done.error());
  return out;
}

// Two accesses apply: faces_of limits which confirmed photos may supply query vectors, answered
// limits which photos may come back. An unknown name is no error; it yields no vectors, and search
// answers that with an empty list.
Result<SearchResult> named(const Drive& drive, const Access& faces_of, const Access& answered, std::string_view person,
                           bool include_archive) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (auto ok = ready(drive); !ok) return fail(ok.error());
  auto db = open(drive);
  if (!db) return fail(db.error());
  auto all = people(drive.root());
  if (!all) return fail(all.error());
  const auto listed = all->find(std::string(person));
  const std::vector<std::string> ids = listed == all->end() ? std::vector<std::string>{} : listed->second;
  std::vector<std::vector<float>> queries;
  {
    // The chosen vectors are copied out, so the queries don't depend on this cache handle after
    // the block.
    auto cache = load(drive.root(), *db);
    if (!cache) return fail(cache.error());
    const Cached& held = ***cache;
    const std::set<std::string> wanted(ids.begin(), ids.end());
    for (std::size_t r = 0; r < held.rows.size(); ++r) {
      const Row& row = held.rows[r];
      if (!wanted.contains(row.id) || !visible(drive, faces_of, row.path, include_archive)) continue;
      if (!photo_path(drive, row.path, row.linked)) continue;
      queries.emplace_back(held.vectors.begin() + static_cast<std::ptrdiff_t>(r * kDimensions),
                           held.vectors.begin() + static_cast<std::ptrdiff_t>((r + 1) * kDimensions));
    }
  }
  auto reference = db->prepare("SELECT vector FROM reference_faces WHERE id=?1");
  if (!reference) return fail(reference.error());
  for (const auto& id : ids) {
    reference->reset();
    reference->bind(1, id);
    auto row = reference->step();
    if (!row) return fail(row.error());
    // Most likely an indexed face, which has its vector in the cache and no row here, so a miss is
    // passed over.
    if (!*row) continue;
    auto blob = reference->blob(0);
    if (!blob) return fail(error(kRebuild));
    const auto vector = read_vector(*blob);
    if (!vector) return fail(error(kRebuild));
    queries.emplace_back(vector->begin(), vector->end());
  }
  auto matches = search(drive, answered, *db, queries, include_archive);
  if (!matches) return fail(matches.error());
  return SearchResult{{}, std::move(*matches)};
}

Result<SearchResult> tool(const Drive& drive, const Access& access, std::string_view image, std::string_view path,
                          std::optional<std::uint64_t> face, std::string_view person, bool include_archive) {
  image = unicode::trim(image);
  path = unicode::trim(path);
  person = unicode::trim(person);
  // Each test adds 0 or 1, so the sum is 1 for exactly one source; none gives 0, and an image with
  // a path gives 2. Trimming first makes blank text count as absent.
  if ((!image.empty()) + (!path.empty()) + (!person.empty()) != 1)
    return fail(error("give one photo (image or path), or a person's name"));
  // The face position is ignored here, as a name brings its own faces.
  if (!person.empty()) return named(drive, access, access, person, include_archive);
  std::string bytes;
  if (!path.empty()) {
    auto parsed = vpath::parse(path);
    if (!parsed) return fail(parsed.error());
    // Archived photos may serve as the query; include_archive only governs what the search
    // returns.
    if (!visible(drive, access, *parsed, true)) return fail(disk::not_found(*parsed));
    auto read = read_photo(drive, access, *parsed);
    if (!read) return fail(read.error());
    bytes = std::move(*read);
  } else {
    auto decoded = decode_image(image);
    if (!decoded) return fail(decoded.error());
    bytes = std::move(*decoded);
  }
  return find_person(drive, access, bytes, face, include_archive);
}

// Sorts before it cuts, so the limit keeps the photos that fit the description best. Missing
// likeness scores give a note instead of an error, and the limit still applies to the order search
// left.
Result<std::optional<std::string>> narrow(const Drive& drive, SearchResult& result, std::string_view description,
                                          std::optional<std::uint64_t> limit) {
  std::optional<std::string> note;
  description = unicode::trim(description);
  if (!description.empty()) {
    std::vector<VPath> paths;
    for (const auto& match : result.matches) paths.push_back(match.path);
    auto scores = photos::likeness(drive, paths, description);
    if (!scores) return fail(scores.error());
    if (!*scores) {
      note = "Photo search is off or not ready, so these photos aren't sorted by the description.";
    } else {
      const auto& by_path = **scores;
      const auto score = [&](const PersonMatch& match) {
        // A photo without a score goes after those scoring above -1; the stable sort leaves equal
        // ones in their face score order.
        const auto found = by_path.find(match.path);
        return found == by_path.end() ? -1.0f : found->second;
      };
      std::stable_sort(result.matches.begin(), result.matches.end(), [&](const PersonMatch& a, const PersonMatch& b) {
        const bool a_match = a.classification == "match";
        const bool b_match = b.classification == "match";
        // Sure matches stay ahead of borderline ones, however well a borderline photo fits the
        // description.
        if (a_match != b_match) return a_match;
        return score(a) > score(b);
      });
    }
  }
  if (limit) {
    // A limit also drops borderline photos, even if that leaves fewer than asked: 5 matches and 4
    // borderline with a limit of 8 give 5. Without a limit they stay.
    std::erase_if(result.matches, [](const PersonMatch& match) { return match.classification == "borderline"; });
    if (result.matches.size() > *limit) result.matches.resize(static_cast<std::size_t>(*limit));
  }
  return note;
}

}  // namespace pemrik_core::faces
