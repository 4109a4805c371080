#include "pemrik_core/filing/writers.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/watch.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pemrik_core::filing {
namespace {

// Refuses a drive path that leads outside the drive or through a symbolic link, so a
// write never lands outside the drive.
Status no_links(const Drive& drive, const VPath& path) {
  return cloud_store::no_links(drive.root(), vpath::to_os(path, drive.root()));
}

// The whole file, read from the drive's root without following links; absent only when it
// does not exist. Any other failure, a link on the way among them, is an error.
Result<std::optional<std::string>> existing(const Drive& drive, const fs::path& file) {
  auto opened = files::open_beneath(drive.root(), file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) {
    const auto* io = opened.error().get_if<error::Io>();
    if (io && io->code == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
    return fail(cloud_store::beneath_failure(opened.error()));
  }
  auto bytes = files::read_up_to(opened->get(), UINT64_MAX);
  if (!bytes) return fail(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

// One file written, new or over an earlier one, with its bytes.
Drive::Filed one_file(bool existed, std::uint64_t bytes) {
  return {.added = existed ? 0u : 1u, .updated = existed ? 1u : 0u, .bytes_written = bytes};
}

// Every write into the drive holds the stand-in index's lock, shared across processes.
Result<standins::Guard> originals_lock(const Drive& drive) { return standins::lock(drive); }

// The start of every write into the drive: the drive is open and its lock held, and the path
// was neither removed by the user nor already holds exactly these bytes. Either of those counts
// as unchanged and leaves nothing to write: no guard then. With `refuse_links` a path that
// leads through a symbolic link is refused.
Result<std::optional<standins::Guard>> start_write(const Drive& drive, const VPath& path,
                                                   std::string_view bytes, bool refuse_links,
                                                   Report& report) {
  if (!drive.is_open()) return fail(error::Closed{});
  drive.clear_leftovers();
  auto lock = originals_lock(drive);
  if (!lock) return fail(lock.error());
  if (removed::is_removed(drive, path)) {
    ++report.unchanged;
    return std::nullopt;
  }
  if (refuse_links) {
    if (auto safe = no_links(drive, path); !safe) return fail(safe.error());
  }
  auto same = standins::same_content(drive, path, bytes.size(), bytes);
  if (!same) return fail(same.error());
  if (*same) {
    ++report.unchanged;
    return std::nullopt;
  }
  return std::optional<standins::Guard>(std::move(*lock));
}

// Writes the bytes over the drive file through its folder's descriptor, so a folder swapped
// for a link meanwhile fails the write rather than leading it out of the drive, and notes it:
// its evicted-original record goes and its modification time is set; the caller counts it. A
// copy of a file from outside is marked as downloaded.
Status write_content(const Drive& drive, const VPath& path, const fs::path& real, std::string_view bytes,
                     Mtime mtime, bool downloaded) {
  // Made again from the import's own state if a crash loses it, so its flush may wait for
  // the end of the import.
  files::Placing placing{.flush = files::Flush::Batched};
  if (mtime) placing.modified = timespec{static_cast<time_t>(*mtime), 0};
  if (downloaded) placing.mark = [](int fd) { (void)files::quarantine(fd); };
  if (auto written = files::write_beneath(drive.root(), real, bytes, placing); !written)
    return fail(cloud_store::beneath_failure(written.error()));
  return standins::replaced(drive, path);
}

}  // namespace

void tally(const Drive& drive, Report& report, const Drive::Filed& step) {
  report.added += step.added;
  report.updated += step.updated;
  report.bytes_written += step.bytes_written;
  drive.filed(step);
}

Status write_file(const Drive& drive, const fs::path& file, std::string_view bytes,
                  std::optional<struct timespec> modified) {
  files::Placing placing{.flush = files::Flush::Never, .modified = modified};
  if (auto written = files::write_beneath(drive.root(), file, bytes, placing); !written)
    return fail(cloud_store::beneath_failure(written.error()));
  return {};
}

Status remove_if_exists(const Drive& drive, const fs::path& file) {
  if (auto gone = files::remove_beneath(drive.root(), file); !gone) return fail(cloud_store::beneath_failure(gone.error()));
  return {};
}

Status move_file(const Drive& drive, const VPath& from, const VPath& to) {
  const auto source = vpath::to_os(from, drive.root());
  const auto target = vpath::to_os(to, drive.root());
  if (auto moved = files::rename_beneath(drive.root(), source, target); !moved)
    return fail(cloud_store::beneath_failure(moved.error()));
  const auto old_text = drive.text_path(from);
  if (auto moved = files::rename_beneath(drive.root(), old_text, drive.text_path(to)); !moved) {
    const auto* io = moved.error().get_if<error::Io>();
    if (!io || io->code != std::errc::no_such_file_or_directory) return fail(cloud_store::beneath_failure(moved.error()));
  }
  return {};
}

Status store_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                  Report& report) {
  auto lock = start_write(drive, path, bytes, /*refuse_links=*/true, report);
  if (!lock) return fail(lock.error());
  if (!*lock) return {};
  const auto real = vpath::to_os(path, drive.root());
  const bool existed = disk::metadata(drive.disk(), real).has_value();
  if (auto written = write_content(drive, path, real, bytes, mtime, /*downloaded=*/true); !written)
    return written;
  tally(drive, report, one_file(existed, bytes.size()));
  if (auto indexed = index_text(drive, path, report); !indexed) return fail(indexed.error());
  return {};
}

Result<bool> store_stream(const Drive& drive, const VPath& path, const StreamFill& fill, Mtime mtime,
                          Report& report, files::Flush flush) {
  const bool flushed = flush != files::Flush::Never;
  if (!drive.is_open()) return fail(error::Closed{});
  drive.clear_leftovers();
  if (removed::is_removed(drive, path)) {
    ++report.unchanged;
    return false;
  }
  if (auto safe = no_links(drive, path); !safe) return fail(safe.error());
  const auto real = vpath::to_os(path, drive.root());
  std::uint64_t written = 0;
  bool existed = false;
  std::optional<standins::Guard> lock;
  const files::Fill filling = [&](int fd) -> Status {
    auto wrote = fill(fd);
    if (!wrote) return fail(wrote.error());
    written = *wrote;
    // Marked, dated and flushed before the drive's lock is taken, so streams that end together
    // do not wait on each other's flushes; under the lock it only takes its name.
    (void)files::quarantine(fd);
    if (mtime) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*mtime), 0}};
      (void)::futimens(fd, times);  // where the time cannot be set the file keeps the time of writing
    }
    if (flushed && ::fsync(fd) != 0) return fail(Error::from_errno(errno));
    auto held = originals_lock(drive);
    if (!held) return fail(held.error());
    lock.emplace(std::move(*held));
    existed = disk::metadata(drive.disk(), real).has_value();
    return {};
  };
  if (auto stored = files::write_beneath(drive.root(), real, filling, {.flush = flushed ? files::Flush::Batched : files::Flush::Never});
      !stored)
    return fail(cloud_store::beneath_failure(stored.error()));
  if (auto noted = standins::replaced(drive, path); !noted) return fail(noted.error());
  tally(drive, report, one_file(existed, written));
  return true;
}

}  // namespace pemrik_core::filing

namespace pemrik_core::filing::doc {
namespace {

// What writing the bytes at the path would do.
enum class Change { Unchanged, Added, Updated };

// Whether the bytes are new at the path, or the same as its text or as the original behind
// its stand-in: `stand_in` says whether the file there is a stand-in. The user's removal
// counts as unchanged. A text is compared with the whole file; a file's bytes only when the
// sizes match.
Result<Change> change_of(const Drive& drive, const VPath& path, std::string_view bytes, bool text,
                         bool& stand_in) {
  if (removed::is_removed(drive, path)) return Change::Unchanged;
  auto same = standins::same_content(drive, path, bytes.size(), bytes);
  if (!same) return fail(same.error());
  if (*same) return Change::Unchanged;
  stand_in = standins::is_evicted(drive, path);
  const auto real = vpath::to_os(path, drive.root());
  if (text) {
    auto before = existing(drive, real);
    if (!before) return fail(before.error());
    if (!*before) return Change::Added;
    return !stand_in && **before == bytes ? Change::Unchanged : Change::Updated;
  }
  // Looked at from the drive's root without following links, as the write then goes.
  const auto info = disk::metadata(drive.disk(), real);
  if (!info) return Change::Added;
  if (!stand_in && info->is_file() && info->size == bytes.size()) {
    auto before = existing(drive, real);
    if (!before) return fail(before.error());
    if (*before && **before == bytes) return Change::Unchanged;
  }
  return Change::Updated;
}

// Writes the bytes at the path unless the user removed it or it already holds them, and
// gives the stand-ins lock held over the change when there was one, for the text to be made
// after it. The answer is given under the lock. When a look without the lock finds the bytes
// new, they are written, dated and marked in a new hidden file ahead of taking the lock, the
// checks are made again under it, and the file takes its name or, in the rare case that they
// now find nothing to write, goes again; so other writers wait only for the name and the
// stand-in index.
Result<std::optional<standins::Guard>> put_bytes(const Drive& drive, const VPath& path, std::string_view bytes,
                                                 Mtime mtime, bool text, Report& report, bool& stand_in) {
  if (!drive.is_open()) return fail(error::Closed{});
  drive.clear_leftovers();
  const auto real = vpath::to_os(path, drive.root());
  bool looked_in = false;
  const auto first = change_of(drive, path, bytes, text, looked_in);
  if (first && *first != Change::Unchanged) {
    std::optional<standins::Guard> lock;
    std::optional<Change> change;  // once decided under the lock
    const files::Fill filling = [&](int fd) -> Status {
      if (auto wrote = files::write_all(fd, bytes); !wrote) return wrote;
      if (!text) (void)files::quarantine(fd);
      if (mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*mtime), 0}};
        (void)::futimens(fd, times);  // where the time cannot be set the file keeps the time of writing
      }
      auto held = originals_lock(drive);
      if (!held) return fail(held.error());
      lock.emplace(std::move(*held));
      stand_in = false;
      auto now = change_of(drive, path, bytes, text, stand_in);
      if (!now) return fail(now.error());
      change = *now;
      // Nothing to write after all: the new file goes and the answer is "unchanged".
      if (*change == Change::Unchanged) return fail(Error::from_errno(ECANCELED));
      return {};
    };
    // Made again from the import's own state if a crash loses it, so its flush may wait for
    // the end of the import.
    auto written = files::write_beneath(drive.root(), real, filling, {.flush = files::Flush::Batched});
    if (!written && change == Change::Unchanged) {
      ++report.unchanged;
      return std::optional<standins::Guard>{};
    }
    if (!written) return fail(cloud_store::beneath_failure(written.error()));
    if (auto noted = standins::replaced(drive, path); !noted) return fail(noted.error());
    tally(drive, report, one_file(*change == Change::Updated, bytes.size()));
    return std::optional<standins::Guard>(std::move(lock));
  }
  // Unchanged at a look, or the look failed: the answer is given under the lock, and the
  // bytes are written there when they must be after all.
  auto lock = originals_lock(drive);
  if (!lock) return fail(lock.error());
  stand_in = false;
  auto change = change_of(drive, path, bytes, text, stand_in);
  if (!change) return fail(change.error());
  if (*change == Change::Unchanged) {
    ++report.unchanged;
    return std::optional<standins::Guard>{};
  }
  if (auto written = write_content(drive, path, real, bytes, mtime, /*downloaded=*/!text); !written)
    return fail(written.error());
  tally(drive, report, one_file(*change == Change::Updated, bytes.size()));
  return std::optional<standins::Guard>(std::move(*lock));
}

}  // namespace

Status put_text(const Drive& drive, const VPath& path, std::string_view text, Mtime mtime,
                Report& report) {
  Watch::wrote(vpath::to_os(path, drive.root()));
  bool stand_in = false;
  auto lock = put_bytes(drive, path, text, mtime, /*text=*/true, report, stand_in);
  if (!lock) return fail(lock.error());
  // A stand-in had no cached text of its own; the new content needs one.
  if (*lock && stand_in) {
    if (auto indexed = index_text(drive, path, report); !indexed) return fail(indexed.error());
  }
  return {};
}

Status put_doc(const Drive& drive, const VPath& path, const Doc& document, Mtime mtime,
               Report& report) {
  return put_text(drive, path, document.render(), mtime, report);
}

Status put_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                Report& report) {
  Watch::wrote(vpath::to_os(path, drive.root()));
  bool stand_in = false;
  auto lock = put_bytes(drive, path, bytes, mtime, /*text=*/false, report, stand_in);
  if (!lock) return fail(lock.error());
  if (!*lock) return {};
  // Its text is made from the file as written, as a streamed copy's is: other writers need
  // not wait for that.
  lock->reset();
  if (auto indexed = index_text(drive, path, report); !indexed) return fail(indexed.error());
  return {};
}

}  // namespace pemrik_core::filing::doc
