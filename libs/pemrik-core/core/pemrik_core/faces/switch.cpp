/*
 * Flips the stored `face_search` setting and, for off, wipes what face search keeps for the drive.
 * `set_enabled` records "on" itself but leaves "off" to `delete_all`, which writes the setting
 * first, then removes files, then clears memory. The writer lock is held for the whole of a change
 * or a status count, so neither overlaps other work done under that lock.
 */
#include "pemrik_core/faces/switch.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/query.hpp"
#include "pemrik_core/features.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;

// Both databases with the journal, write-ahead log and shared-memory files SQLite may leave beside
// them, which can hold copies of face rows too.
constexpr std::array<std::string_view, 8> kFiles = {
    "faces.sqlite",        "faces.sqlite-journal",        "faces.sqlite-wal",        "faces.sqlite-shm",
    "linked-faces.sqlite", "linked-faces.sqlite-journal", "linked-faces.sqlite-wal", "linked-faces.sqlite-shm"};

Status switch_to(const Drive& drive, std::string_view value) {
  return drive.edit_config([&](config::Config& settings) { return features::set(settings, "face_search", value); });
}

// A file already gone counts as removed, so `delete_all` can be run again after it stopped
// halfway.
Status remove_file(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

std::string to_json(const SearchStatus& status) {
  return nlohmann::ordered_json{{"on", status.on}, {"indexed_count", status.indexed_count}, {"model_ready", status.model_ready}}
      .dump();
}

Status set_enabled(const Drive& drive, bool on) {
  // Handed over before locking, because `delete_all` takes the writer lock itself.
  if (!on) return delete_all(drive);
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  return switch_to(drive, "on");
}

Result<SearchStatus> status(const Drive& drive) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  SearchStatus out;
  struct stat info {};
  // Without an index file the database isn't opened and the count stays 0.
  if (::stat(index_file(drive.root()).c_str(), &info) == 0) {
    auto db = open(drive);
    if (!db) return fail(db.error());
    auto count = db->prepare("SELECT count(*) FROM all_photos");
    if (!count) return fail(count.error());
    if (auto row = count->step(); !row) return fail(row.error());
    auto value = count->integer(0);
    if (!value) return fail(value.error());
    out.indexed_count = static_cast<std::uint64_t>(*value);
  }
  out.on = enabled(drive);
  out.model_ready = model_ready();
  return out;
}

Status delete_all(const Drive& drive) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  // Off is stored before anything is erased: if a later step fails, the setting already says off.
  if (auto off = switch_to(drive, "off"); !off) return off;
  struct stat info {};
  if (::stat(index_file(drive.root()).c_str(), &info) == 0) {
    // Emptying and vacuuming is an extra: its failure is ignored, since the files are unlinked
    // below either way.
    if (auto db = open(drive))
      (void)db->run(
          "DELETE FROM photos; DELETE FROM reference_faces; DELETE FROM linked.photos; DELETE FROM "
          "linked.reference_faces; VACUUM; VACUUM linked;");
  }
  const fs::path folder = index_file(drive.root()).parent_path();
  for (const auto name : kFiles)
    if (auto gone = remove_file(folder / name); !gone) return gone;
  if (auto gone = remove_file(people_file(drive.root())); !gone) return gone;
  {
    // The inner block releases the cache lock before the pending lock is taken.
    auto cache = locked(cache_lock(), Rank::Cache);
    if (!cache) return fail(cache.error());
    cache->operator*().reset();
  }
  auto pending = locked(pending_lock(), Rank::Pending);
  if (!pending) return fail(pending.error());
  (**pending).erase(drive.root());
  return {};
}

}  // namespace pemrik_core::faces
