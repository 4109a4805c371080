/*
 * Turns photos into rows of the photo index. The work ends in `index_one`, which compares the
 * stamp, decodes the picture, gets its vector and writes a `photos` or an `unreadable` row; its
 * result is true only when a new vector was stored. `index_photo` handles one drive file and
 * `index_linked` one linked file, while `catch_up` goes through them all with one shared source of
 * vectors and drops the rows of drive photos that are gone. `index_written` is signed up at
 * program start, so files written through filing are indexed too.
 */
#include "pemrik_core/photos/indexing.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/photos/previews.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/walk/walk.hpp"

#include "pemrik_embed/embedder.hpp"
#include "pemrik_embed/vectors.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;

Status run(const sqlite::Database& index, const char* statement, const std::string& key) {
  auto prepared = index.prepare(statement);
  if (!prepared) return fail(prepared.error());
  prepared->bind(1, key);
  return prepared->run();
}

Result<bool> stand_in(const Drive& drive, const VPath& path) {
  auto record = standins::record(drive, path);
  if (!record) return fail(record.error());
  return record->has_value();
}

// Excluded linked paths lose their rows and are not read.
Result<bool> excluded(const Drive& drive, const VPath& path) {
  auto mode = modes::mode_of(drive, path);
  if (!mode) return fail(mode.error());
  if (*mode != modes::Mode::Excluded) return false;
  // Asking about an excluded path also deletes its rows, so this check changes the linked index.
  if (auto gone = forget_linked(drive, path); !gone) return fail(gone.error());
  return true;
}

}  // namespace

Needs preview_and_vector_needs() {
  // Takes the larger need for each side on its own, so one decode is big enough for both uses: a
  // preview of 400 by 300 and an input of 384 by 384 would ask for 400 by 384.
  return [](std::uint32_t width, std::uint32_t height) {
    const auto preview = preview_size(width, height);
    const auto input = pemrik_embed::input_size(width, height);
    return std::array<std::uint32_t, 2>{std::max(preview[0], input.width), std::max(preview[1], input.height)};
  };
}

Result<bool> index_one(const sqlite::Database& index, Vectors& vectors, const VPath& path, const fs::path& file,
                       LazyPicture* shared) {
  const std::string key = path.str();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  const Stamp stamp = stamp_of(info);
  // An unchanged file is only looked at again for missing details. (Its header is not read
  // first: a row is only ever written for a picture that was not too small, and the same
  // stamp means the same picture.)
  auto unchanged = current(index, path, stamp);
  if (!unchanged) return fail(unchanged.error());
  if (*unchanged) {
    if (auto filled = fill_info(index, path, file); !filled) return fail(filled.error());
    return false;
  }
  if (too_small(file)) {
    // Nothing records that the picture was too small, so a later run checks it again.
    if (auto gone = run(index, "DELETE FROM photos WHERE path=?1", key); !gone) return fail(gone.error());
    return false;
  }
  // Old rows go before the file is decoded. The path then ends up in one table at most, and if the
  // file is too large or the model fails, no outdated vector stays behind.
  if (auto gone = run(index, "DELETE FROM photos WHERE path=?1", key); !gone) return fail(gone.error());
  if (auto gone = run(index, "DELETE FROM unreadable WHERE path=?1", key); !gone) return fail(gone.error());
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPhotoFile) return false;
  // Declared outside the branch so that it lives as long as `picture` below. Without a shared
  // picture no preview is made from it, so the model's input size is enough.
  std::optional<LazyPicture> own;
  if (!shared)
    own.emplace(file, [](std::uint32_t width, std::uint32_t height) {
      const auto input = pemrik_embed::input_size(width, height);
      return std::array<std::uint32_t, 2>{input.width, input.height};
    });
  const Decoded& picture = shared ? shared->get() : own->get();
  // The stamp is stored with the failure: `current` then finds the row, and the file is not
  // decoded again until its size or time changes.
  if (!picture) {
    auto insert = index.prepare("INSERT OR REPLACE INTO unreadable (path, size, modified) VALUES (?1, ?2, ?3)");
    if (!insert) return fail(insert.error());
    insert->bind(1, key).bind(2, stamp.size).bind(3, stamp.modified);
    if (auto done = insert->run(); !done) return fail(done.error());
    return false;
  }
  auto vector = vectors.image(*picture);
  // A model failure is returned, not stored as unreadable. With the old rows gone, the next run
  // tries the photo again.
  if (!vector) return fail(error::Config{vector.error()});
  const std::string stored = pemrik_embed::to_bytes(*vector);
  auto insert = index.prepare("INSERT OR REPLACE INTO photos (path, size, modified, vector, info) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!insert) return fail(insert.error());
  insert->bind(1, key).bind(2, stamp.size).bind(3, stamp.modified);
  insert->bind_blob(4, {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()});
  // This is "{}" at the least and not NULL, so `fill_info` finds nothing missing in a new row.
  insert->bind(5, info_json(file));
  if (auto done = insert->run(); !done) return fail(done.error());
  return true;
}

Result<bool> index_photo(const Drive& drive, const VPath& path) {
  const fs::path file = vpath::to_os(path, drive.root());
  // The preview and the index share this picture, so its size must suit both. The preview is asked
  // for before the checks below, even when photo search is off, and its failure does not stop the
  // indexing.
  LazyPicture picture(file, preview_and_vector_needs());
  (void)make_preview(drive, path, &picture);
  auto is_stand_in = stand_in(drive, path);
  if (!is_stand_in) return fail(is_stand_in.error());
  // Settled before `open_index`, which would create the index files.
  if (*is_stand_in || !is_photo(path.name()) || !enabled(drive) || !model_ready()) return false;
  auto index = open_index(drive);
  if (!index) return fail(index.error());
  // Two results travel separately: `done` tells whether `with_model` succeeded, and `written`
  // holds the success or error of `index_one`.
  Result<bool> written = false;
  auto done = with_model([&](pemrik_embed::Embedder& model) -> Status {
    EmbedderVectors vectors(model);
    written = index_one(*index, vectors, path, file, &picture);
    return {};
  });
  if (!done) return fail(done.error());
  return written;
}

Result<bool> index_linked(const Drive& drive, const VPath& path, const fs::path& file) {
  if (!is_photo(path.name()) || !enabled(drive)) return false;
  auto skip = excluded(drive, path);
  if (!skip) return fail(skip.error());
  if (*skip) return false;
  auto index = open_file(drive, kLinkedIndex);
  if (!index) return fail(index.error());
  // Tested before the model, so a photo that became too small loses its row even when the model is
  // not ready.
  if (too_small(file)) {
    if (auto gone = run(*index, "DELETE FROM photos WHERE path=?1", path.str()); !gone) return fail(gone.error());
    return false;
  }
  if (!model_ready()) return false;
  auto stamp = stamp_of(file, false);
  if (!stamp) return fail(stamp.error());
  // An unchanged photo is settled here, missing details included, without going through
  // `with_model`.
  auto unchanged = current(*index, path, *stamp);
  if (!unchanged) return fail(unchanged.error());
  if (*unchanged) {
    if (auto filled = fill_info(*index, path, file); !filled) return fail(filled.error());
    return false;
  }
  Result<bool> written = false;
  auto done = with_model([&](pemrik_embed::Embedder& model) -> Status {
    EmbedderVectors vectors(model);
    // This repeats the checks and opens its own connection, because `catch_up` calls it directly
    // as well.
    written = index_linked_with(drive, path, vectors);
    return {};
  });
  if (!done) return fail(done.error());
  return written;
}

Result<bool> index_linked_with(const Drive& drive, const VPath& path, Vectors& vectors) {
  if (!enabled(drive) || !is_photo(path.name())) return false;
  auto skip = excluded(drive, path);
  if (!skip) return fail(skip.error());
  if (*skip) return false;
  // The local file is looked up from the path again; a path that leads to none is an error, not a
  // plain false.
  const auto file = in_place::local_file(drive, path);
  if (!file) return fail(error::NotFound{path.str()});
  auto index = open_file(drive, kLinkedIndex);
  if (!index) return fail(index.error());
  return index_one(*index, vectors, path, *file);
}

bool linked_needs_reading(const Stamps& stamps, const VPath& path, const fs::path& file) {
  auto stamp = stamp_of(file, false);
  if (!stamp) return false;
  // Stamps from `linked_stamps` include unreadable files, so one that could not be decoded is not
  // read again until it changes. The size test of the picture comes last, for files that pass the
  // other checks.
  if (const auto found = stamps.find(path.str()); found != stamps.end() && found->second == *stamp) return false;
  if (static_cast<std::uint64_t>(stamp->size) > kMaxPhotoFile) return false;
  return !too_small(file);
}

Status catch_up(const Drive& drive, filing::Report& report) {
  if (!enabled(drive)) return {};
  if (!model_ready()) {
    // A failed download becomes a warning and the call still succeeds, with nothing indexed this
    // time.
    if (auto got = get_model([](std::uint64_t) {}); !got) {
      report.warnings.push_back("Photo search: couldn't download its model: " + got.error().message());
      return {};
    }
    report.info.push_back(fmt::format("Downloaded the photo search model ({:.0f} MB).", kModelMegabytes));
  }
  auto index = open_index(drive);
  if (!index) return fail(index.error());

  Shared shared;
  std::uint64_t count = 0;
  std::unordered_set<std::string> seen;
  for (const auto& item : walk::walk(drive, Access::owner(), VPath())) {
    if (!item.metadata.is_file() || !is_photo(item.path.name())) continue;
    seen.insert(item.path.str());
    LazyPicture picture(item.real, preview_and_vector_needs());
    (void)make_preview(drive, item.path, &picture);
    auto is_stand_in = stand_in(drive, item.path);
    if (!is_stand_in) return fail(is_stand_in.error());
    if (*is_stand_in) continue;
    auto written = index_one(*index, shared, item.path, item.real, &picture);
    // A picture that cannot be decoded comes back as false. An error ends the whole run, and the
    // count is then not added to the report.
    if (!written) return fail(written.error());
    if (*written) ++count;
  }

  // Paths are collected first and deleted after the query's block has ended, so the table does not
  // change while it is being read.
  std::vector<std::string> gone;
  {
    // The linked file is attached to this connection, but the plain table name means the main one,
    // so linked photos are not taken for missing.
    auto rows = index->prepare("SELECT path FROM photos");
    if (!rows) return fail(rows.error());
    for (;;) {
      auto row = rows->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      if (auto path = rows->text(0); path && !seen.contains(*path)) gone.push_back(std::move(*path));
    }
  }
  for (const auto& path : gone) {
    if (auto done = run(*index, "DELETE FROM photos WHERE path = ?1", path); !done) return fail(done.error());
    if (auto done = run(*index, "DELETE FROM unreadable WHERE path = ?1", path); !done) return fail(done.error());
  }

  for (const auto& item : in_place::indexed_files(drive, Access::owner(), VPath())) {
    if (!item.metadata.is_file()) continue;
    // Excluded files are handled inside this call: they lose their rows and are not counted.
    auto written = index_linked_with(drive, item.path, shared);
    if (!written) return fail(written.error());
    if (*written) ++count;
  }
  report.photos_indexed += count;
  return {};
}

namespace {

// A drive file written through filing/ (an import, a sync, the drive tools' copy, a note)
// joins the photo index and, when face search is on, the face index as its text is made; a
// failure never stops the write.
void index_written(const Drive& drive, const VPath& path, filing::Report& report) {
  // Errors are dropped here, and a photo that needed no new vector is not counted.
  if (auto indexed = index_photo(drive, path); indexed && *indexed) ++report.photos_indexed;
  (void)faces::index(drive, path, false);
}

// Signed up as this file is linked in, which every program that writes into the drive and
// keeps a photo index does (the import dispatch, the folder copy and the drive tools call it).
[[maybe_unused]] const bool signed_up = (filing::set_other_indexes(index_written), true);

}  // namespace

}  // namespace pemrik_core::photos
