// Whole-file writes, appends and cross-process locks for everything Pemrik rewrites on disk:
// the drive's settings, records and import state in `.pemrik`, and the documents importers
// write into vaults. The desktop and one MCP process per AI app work on the same drive, so a
// file that several processes change is changed under a lock on a sidecar file.
#pragma once

#include "pemrik_core/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::files {

// Who may read what is created. `Shared`: folders 0777 and files 0666 before the umask, as
// for vault content. `Private`: folders 0700 and files 0600, for the program's own folder,
// which holds the activity log, the settings and their secrets. `ByPlace`: private inside a
// `.pemrik` folder, shared elsewhere.
enum class Privacy { ByPlace, Shared, Private };

// How many temporary names one whole-file write tries before giving up.
inline constexpr int kMaxTemporaryTries = 10'000;

// Writes the whole file through a uniquely named sibling (`name.{pid}-{n}.tmp`), flushed to
// stable storage before it is renamed over the target, and flushes the folder after. Missing
// parent folders are created. A reader sees the old or the new content, never a part.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                    Privacy privacy = Privacy::ByPlace);

// The same, except that inside a `SyncBatch` of this thread the flushes to stable storage
// wait for the batch's end. For files that are made again from what the import keeps (the
// documents and copies an import writes), never for that state itself.
Status write_atomic_batched(const std::filesystem::path& target, std::string_view bytes,
                            Privacy privacy = Privacy::ByPlace);

// While one lives, this thread's batched writes skip their per-file flushes, which cost a
// journal commit each; `finish` then flushes the file systems they went to at once
// (syncfs). A second batch inside the first joins it. The destructor finishes a batch not
// yet finished and drops its error.
class SyncBatch {
public:
  SyncBatch();
  ~SyncBatch();
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;
  Status finish();

private:
  bool outer_;
  bool finished_ = false;
};

// Creates the folder and any missing folders above it; existing folders are left as they are.
Status create_folders(const std::filesystem::path& folder, Privacy privacy = Privacy::ByPlace);

// Appends the bytes (one whole line) to the file in one append-mode open, creating the file
// when missing. Every writer's line lands at the end and none overwrites another's.
Status append(const std::filesystem::path& file, std::string_view bytes,
              Privacy privacy = Privacy::ByPlace);

// `append` to a file that is already there: false, and nothing created, when it is missing.
Result<bool> append_existing(const std::filesystem::path& file, std::string_view bytes);

// The whole content of a file, or absent when it does not exist.
Result<std::optional<std::string>> read_whole(const std::filesystem::path& file);

// At most `limit` bytes from the start of a file (fewer when the file is shorter).
Result<std::string> read_start(const std::filesystem::path& file, std::uint64_t limit);

// What tells whether a file changed since it was last read: its modification time to the
// nanosecond, its size and its inode (a rename over it gives a new inode even within the
// same clock tick).
struct Stamp {
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const Stamp&) const = default;
};

// The stamp of a file, following links; absent when the file does not exist.
Result<std::optional<Stamp>> stamp(const std::filesystem::path& file);

// An exclusive advisory lock (flock) on a lock file, held until the guard is dropped.
// Different guards exclude each other across processes and across threads of one process
// (each holds its own open file); taking a second guard on the same file in the same thread
// while holding one waits forever, so callers lock once around a whole change.
class FileLock {
public:
  // Opens (creating, private) the lock file and waits for the lock.
  static Result<FileLock> exclusive(const std::filesystem::path& lock_file);
  // The same, waiting at most `patience`; absent when another holder kept the lock so long.
  static Result<std::optional<FileLock>> exclusive_within(const std::filesystem::path& lock_file,
                                                          std::chrono::milliseconds patience);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace pemrik_core::files
