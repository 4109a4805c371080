/*
 * Brings the photo and face rows of the face index in step with the photo files. The one-photo
 * route is index, which makes sure of the model, takes the writer lock, enters the model slot and
 * runs write_photo there; index_linked puts a cheap stamp test in front of it. write_photo goes
 * from cheap tests to dear ones: switch, stamp, content hash, moved file, and only then decoding
 * and detection, whose result is stored in one transaction. catch_up sends photos of the drive and
 * the linked folders through the same two entries, then drops rows of photos that are gone. The
 * switch is read again at several points, so turning it off also stops work under way.
 */
#include "pemrik_core/faces/indexing.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/query.hpp"
#include "pemrik_core/faces/upkeep.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/in_place/stamp.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/walk/walk.hpp"

#include "pemrik_apple/recognition.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sys/stat.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;

// The longer side of the JPEG drawn for formats the decoders can't read.
constexpr std::uint64_t kConvertedSide = 2048;

// Binds the values to ?1, ?2 and so on in list order, then runs the statement once. An empty
// optional is bound as SQL NULL: {key, before} without a stamp in before makes ?2 NULL.
Status bind_run(const sqlite::Database& db, std::string_view sql, std::initializer_list<std::optional<std::string>> values) {
  auto statement = db.prepare(sql);
  if (!statement) return fail(statement.error());
  int at = 1;
  for (const auto& value : values) {
    if (value) statement->bind(at, *value);
    else statement->bind_null(at);
    ++at;
  }
  return statement->run();
}

// The one text column of the first row, if any.
Result<std::optional<std::optional<std::string>>> first_text(const sqlite::Database& db, std::string_view sql,
                                                             const std::string& value) {
  auto statement = db.prepare(sql);
  if (!statement) return fail(statement.error());
  statement->bind(1, value);
  auto row = statement->step();
  if (!row) return fail(row.error());
  // Callers must tell three answers apart: an empty outer optional is no row, an empty inner one
  // is a row whose column is NULL, and otherwise there is text.
  if (!*row) return std::optional<std::optional<std::string>>{};
  auto text = statement->optional_text(0);
  if (!text) return fail(text.error());
  return std::optional<std::optional<std::string>>{std::move(*text)};
}

// Formats that need converting are drawn from the file itself as a JPEG and then decoded, so bytes
// goes unused for them. A failure gives an empty result, not an error, and write_photo then
// records the photo without faces.
std::optional<photos::Picture> picture_of(const fs::path& file, std::string_view bytes) {
  if (photos::is_converted(std::string_view(file.filename().native()))) {
    auto rendition = pemrik_apple::mac::jpeg(file, kConvertedSide);
    if (!rendition) return std::nullopt;
    auto decoded = picture(*rendition);
    return decoded ? std::optional(std::move(*decoded)) : std::nullopt;
  }
  auto decoded = picture(bytes);
  return decoded ? std::optional(std::move(*decoded)) : std::nullopt;
}

// The write of one photo, under the writer lock and inside the model slot.
Result<bool> write_photo(const Drive& drive, const VPath& path, bool linked, const pemrik_embed::faces::FaceModel& model) {
  // Read again inside the model slot, since the switch can change after the check in index.
  if (!enabled(drive)) return false;
  if (!linked && removed::is_removed(drive, path)) return false;
  auto db = open(drive);
  if (!db) return fail(db.error());
  const std::string photos_table = linked ? "linked.photos" : "main.photos";
  const std::string faces_table = linked ? "linked.faces" : "main.faces";
  const std::string key = path.str();
  if (linked) {
    auto mode = modes::mode_of(drive, path);
    if (!mode) return fail(mode.error());
    // An excluded linked photo must not keep its row, so it goes before the file is looked at, and
    // the people are pruned after it.
    if (*mode == modes::Mode::Excluded) {
      if (auto gone = bind_run(*db, "DELETE FROM linked.photos WHERE path=?1", {key}); !gone) return fail(gone.error());
      if (auto pruned = prune_people(drive.root(), *db); !pruned) return fail(pruned.error());
      return false;
    }
  }
  const auto file = photo_path(drive, path, linked);
  if (!file) return fail(disk::not_found(path));
  struct stat info {};
  // Too large is a skip here and not an error as in read_photo, so one big file doesn't make
  // catch_up fail. Exactly 104,857,600 bytes still goes on. A row stored earlier stays as it is.
  if (::stat(file->c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > kMaxPhoto) return false;
  // Taken before the bytes are read. If the file changes after this, the older stamp no longer
  // matches and a later call looks at the file again.
  const auto before = stamp(*file);
  if (linked) {
    auto stored = first_text(*db, "SELECT stamp FROM linked.photos WHERE path=?1", key);
    if (!stored) return fail(stored.error());
    // Skipping needs a row, a stored stamp and a current stamp. When one is missing the file is
    // read and judged by its hash.
    if (*stored && **stored && before && ***stored == *before) return false;
  }
  auto bytes = read_photo(drive, Access::owner(), path);
  if (!bytes) return fail(bytes.error());
  const std::string content = hash::sha256_hex(*bytes);
  auto stored = first_text(*db, fmt::format("SELECT content FROM {} WHERE path=?1", photos_table), key);
  if (!stored) return fail(stored.error());
  // The same bytes would give the same faces, so the model is not run. A linked file that was only
  // touched gets its new stamp, and the next call can stop at the stamp test without hashing.
  if (*stored && **stored == content) {
    if (linked)
      if (auto ok = bind_run(*db, "UPDATE linked.photos SET stamp=?2 WHERE path=?1", {key, before}); !ok)
        return fail(ok.error());
    return false;
  }
  if (!*stored && linked) {
    // The same content under a path whose file is gone: the photo moved there.
    auto same = db->prepare("SELECT path FROM linked.photos WHERE content=?1");
    if (!same) return fail(same.error());
    same->bind(1, content);
    // The paths are gathered first and the update comes after the reading has ended, because it
    // changes the table being read.
    std::vector<std::string> others;
    for (;;) {
      auto row = same->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto other = same->text(0);
      if (!other) return fail(other.error());
      others.push_back(std::move(*other));
    }
    for (const auto& other : others) {
      auto parsed = vpath::parse(other);
      if (!parsed) return fail(parsed.error());
      // A path that still has its file is a copy, not a move, and keeps its row. Say a.jpg is
      // still there, b.jpg is gone and c.jpg is new, all with one content: c.jpg takes over the
      // row of b.jpg without a detection.
      if (in_place::local_file(drive, *parsed)) continue;
      if (auto ok = bind_run(*db, "UPDATE linked.photos SET path=?2, stamp=?3 WHERE path=?1", {other, key, before}); !ok)
        return fail(ok.error());
      return true;
    }
  }

  auto decoded = picture_of(*file, *bytes);
  // A picture that can't be decoded or is too small still gets a photo row, with no faces. Its
  // stored hash then ends later calls early until the content changes.
  if (decoded && photos::too_small(*file)) decoded.reset();
  std::vector<pemrik_embed::faces::Face> found;
  if (decoded) {
    auto detected = detect_in(model, *decoded);
    // A failed detection removes the photo's row, so faces of older content don't stay behind.
    // With no hash or stamp stored, the next call tries the model again.
    if (!detected) {
      if (auto gone = bind_run(*db, fmt::format("DELETE FROM {} WHERE path=?1", photos_table), {key}); !gone)
        return fail(gone.error());
      if (auto pruned = prune_people(drive.root(), *db); !pruned) return fail(pruned.error());
      return fail(detected.error());
    }
    found = std::move(*detected);
  }

  // One random prefix of 32 hex digits serves all faces of this write. An id is the prefix, a
  // colon and the record's own id, so indexing changed content gives its faces new ids.
  auto random = db->prepare("SELECT lower(hex(randomblob(16)))");
  if (!random) return fail(random.error());
  if (auto row = random->step(); !row) return fail(row.error());
  auto drawn = random->text(0);
  if (!drawn) return fail(drawn.error());

  // IMMEDIATE takes SQLite's write lock now and not at the first DELETE, so no other connection
  // can write between the switch test below and the commit.
  if (auto begun = db->run("BEGIN IMMEDIATE"); !begun) return fail(begun.error());
  const auto rolled_back = [&](Error failure) -> Result<bool> {
    (void)db->run("ROLLBACK");
    return fail(std::move(failure));
  };
  // Turned off meanwhile: nothing is written.
  if (!enabled(drive)) {
    (void)db->run("ROLLBACK");
    return false;
  }
  // The old row is deleted and a new one inserted. The insert names no stamp; a linked photo gets
  // it as the last step.
  if (auto ok = bind_run(*db, fmt::format("DELETE FROM {} WHERE path=?1", photos_table), {key}); !ok)
    return rolled_back(ok.error());
  if (auto ok = bind_run(*db, fmt::format("INSERT INTO {}(path,content) VALUES (?1,?2)", photos_table), {key, content}); !ok)
    return rolled_back(ok.error());
  const auto records = details(content, found);
  auto insert = db->prepare(fmt::format("INSERT INTO {}(id,path,detail,vector) VALUES (?1,?2,?3,?4)", faces_table));
  if (!insert) return rolled_back(insert.error());
  // records[i] and found[i] must be the same face: the id and detail come from the first, the
  // landmarks and the vector from the second.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string id = fmt::format("{}:{}", *drawn, records[i].id);
    nlohmann::json detail = to_json(records[i]);
    detail["id"] = id;
    nlohmann::json landmarks = nlohmann::json::array();
    for (const auto& point : found[i].landmarks) landmarks.push_back({point[0], point[1]});
    detail["landmarks"] = std::move(landmarks);
    std::string detail_text;
    // dump throws on text that is not valid UTF-8. It is caught here so that the transaction is
    // rolled back and the caller gets an ordinary error.
    try {
      detail_text = detail.dump();
    } catch (const nlohmann::json::exception& failure) {
      return rolled_back(error(failure.what()));
    }
    const std::string vector = vector_bytes(found[i].vector);
    // One prepared statement serves all the faces, and SQLite needs it reset before it is bound
    // again.
    insert->reset();
    insert->bind(1, id).bind(2, key).bind(3, detail_text).bind_blob(
        3 + 1, {reinterpret_cast<const std::uint8_t*>(vector.data()), vector.size()});
    if (auto ok = insert->run(); !ok) return rolled_back(ok.error());
  }
  if (linked) {
    // The stamp is saved only when the file is still as it was before the read. Otherwise the row
    // goes without it, and the next call reads the file again.
    if (stamp(*file) == before)
      if (auto ok = bind_run(*db, "UPDATE linked.photos SET stamp=?2 WHERE path=?1", {key, before}); !ok)
        return rolled_back(ok.error());
  }
  if (auto ok = db->run("COMMIT"); !ok) return rolled_back(ok.error());
  // This runs after the commit, so a failure here is reported while the new faces stay stored.
  if (auto pruned = prune_people(drive.root(), *db); !pruned) return fail(pruned.error());
  return true;
}

}  // namespace

std::string to_json(const Progress& progress) {
  // ordered_json keeps the keys as written; the plain json type would sort them and put bytes
  // first.
  return nlohmann::ordered_json{{"phase", progress.phase},
                                {"completed", progress.completed},
                                {"total", progress.total},
                                {"bytes", progress.bytes}}
      .dump();
}

std::optional<std::string> stamp(const fs::path& file) { return in_place::stamp(file); }

Result<bool> index(const Drive& drive, const VPath& path, bool linked) {
  if (!photo(path) || !enabled(drive)) return false;
  // The model is fetched before the writer lock is taken, so a long download doesn't keep other
  // writers waiting.
  auto loaded = model_loaded();
  if (!loaded) return fail(loaded.error());
  if (!*loaded)
    if (auto fetched = get_model([](std::uint64_t) {}); !fetched) return fail(fetched.error());
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!enabled(drive)) return false;
  // The callback reports success whatever write_photo returns. The photo's own result travels in
  // wrote, and done holds only a failure of with_model itself.
  Result<bool> wrote = false;
  auto done = with_model([&](const pemrik_embed::faces::FaceModel& model) -> Status {
    wrote = write_photo(drive, path, linked, model);
    return {};
  });
  if (!done) return fail(done.error());
  return wrote;
}

Result<bool> index_linked(const Drive& drive, const VPath& path, const fs::path& file) {
  if (!photo(path) || !enabled(drive)) return false;
  auto mode = modes::mode_of(drive, path);
  if (!mode) return fail(mode.error());
  if (*mode == modes::Mode::Excluded) {
    if (auto gone = forget_linked(drive, path); !gone) return fail(gone.error());
    return false;
  }
  {
    // The lock is held for this test only and let go at the end of the block. index takes it
    // again, and taking Writer while holding Writer breaks the rank order, since 1 is not above 1.
    auto writer = locked(writer_lock(), Rank::Writer);
    if (!writer) return fail(writer.error());
    auto linked = open_file(drive, kLinkedFile);
    if (!linked) return fail(linked.error());
    auto current = linked_current(*linked, path, stamp(file));
    if (!current) return fail(current.error());
    // An unchanged file ends here, before index would load or fetch the model.
    if (*current) return false;
  }
  return index(drive, path, true);
}

Status catch_up(const Drive& drive, const std::function<void(const Progress&)>& progress) {
  const auto send = [&](Progress record) {
    if (progress) progress(record);
  };
  if (!enabled(drive)) return {};
  if (auto fetched = get_model([&](std::uint64_t bytes) { send({"download", 0, 0, bytes}); }); !fetched) return fetched;
  if (!enabled(drive)) return {};

  struct Candidate {
    VPath path;
    fs::path file;
    std::optional<std::int64_t> modified;
  };
  // All candidates are collected before the first is indexed, because the sort and the total in
  // each progress record need the full list.
  std::vector<Candidate> candidates;
  const auto take = [&](const disk::WalkItem& item) {
    if (!item.metadata.is_file() || !photo(item.path)) return;
    // Seconds and nanoseconds become one number to sort by: 2 s and 5 ns give 2,000,000,005.
    candidates.push_back({item.path, item.real,
                          item.metadata.modified_seconds * 1'000'000'000 + item.metadata.modified_nanos});
  };
  for (const auto& item : walk::walk(drive, Access::owner(), VPath())) take(item);
  for (const auto& item : in_place::indexed_files(drive, Access::owner(), VPath())) take(item);
  // Photos with equal times keep the order in which they were taken, drive photos before linked
  // ones.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });
  std::set<std::string> seen;
  for (const auto& candidate : candidates) seen.insert(candidate.path.str());

  std::optional<Error> first;
  std::uint64_t k = 0;
  for (const auto& candidate : candidates) {
    // Turning the switch off ends the run as a success, without a "done" record and without the
    // clean-up below.
    if (!enabled(drive)) return {};
    ++k;
    Result<bool> done = false;
    // The path is looked up again because the file may have moved or gone since the walk. A photo
    // on the drive wins over a linked one at the same path.
    if (disk::resolve(drive.disk(), candidate.path)) {
      done = index(drive, candidate.path, false);
    } else if (const auto file = in_place::local_file(drive, candidate.path)) {
      done = index_linked(drive, candidate.path, *file);
    } else {
      done = fail(disk::not_found(candidate.path));
    }
    // One bad photo doesn't stop the run. The first error is kept for the end, and the photo still
    // counts as progress.
    if (!done && !first) first = done.error();
    send({"index", k, candidates.size(), 0});
  }

  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!enabled(drive)) return {};
  auto db = open(drive);
  if (!db) return fail(db.error());
  auto rows = db->prepare("SELECT path FROM photos");
  if (!rows) return fail(rows.error());
  std::vector<std::string> gone;
  for (;;) {
    auto row = rows->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto path = rows->text(0);
    if (!path) return fail(path.error());
    if (seen.contains(*path)) continue;
    auto parsed = vpath::parse(*path);
    // A path missing from seen may belong to a photo added after the walk, so the drive is asked
    // again before the row is given up. A path that can't be parsed keeps its row.
    if (parsed && !disk::resolve(drive.disk(), *parsed)) gone.push_back(std::move(*path));
  }
  for (const auto& path : gone)
    if (auto ok = bind_run(*db, "DELETE FROM photos WHERE path=?1", {path}); !ok) return ok;
  if (auto pruned = prune_people(drive.root(), *db); !pruned) return pruned;
  // The clean-up is done even when a photo failed; then the first error is returned and "done" is
  // not sent.
  if (first) return fail(*first);
  send({"done", candidates.size(), candidates.size(), 0});
  return {};
}

}  // namespace pemrik_core::faces
