// Originals kept only in the cloud copy: in their place the drive folder holds an empty
// stand-in file. This module keeps the stand-in index (`evicted.json`: which files are
// stand-ins and what their originals are, which the user keeps on this computer, when each
// was last opened), the lock every change to it is made under, and the storage totals.
// The drive tools, importers, photo index, cloud copy and desktop storage screen call it.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/saved.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pemrik_core::standins {

inline constexpr std::string_view kUnreadable = "The originals index could not be read.";
inline constexpr std::string_view kMovedOutside =
    "A cloud original was moved or removed outside the originals cache. Restore its cloud copy before syncing or "
    "exporting.";
inline constexpr std::string_view kBusy =
    "Another task is still working on the originals of this drive. Try again in a moment.";
inline constexpr std::string_view kNeedsCloud =
    "This original needs its cloud copy. Restore it before switching to this computer.";
inline constexpr std::string_view kNoFetcher = "Open Pemrik to download this original from your cloud storage.";
inline constexpr std::string_view kChangedWhileFreeing = "A file changed while freeing space. Try again.";
// How long `lock` waits for another holder by default.
inline constexpr std::chrono::seconds kLockWait{60};

struct Settings {
  bool optimize = false;
  std::uint64_t limit_bytes = 10ull << 30;
  bool operator==(const Settings&) const = default;
};

struct Index {
  Settings settings;
  std::map<VPath, cloud_store::SavedFile> evicted;
  std::set<VPath> pins;
  std::map<VPath, std::uint64_t> opened;
  std::uint64_t clock = 0;
  bool operator==(const Index&) const = default;
};

struct Status {
  Settings settings;
  std::set<VPath> pins;
  std::uint64_t local_bytes = 0;
  std::uint64_t evicted_bytes = 0;
  std::uint64_t freeable_bytes = 0;
};

// The index as compact JSON, and read back; a missing key or a bad path refuses the whole file.
std::string to_json(const Index& index);
Result<Index> index_from_json(std::string_view text);
std::string to_json(const Status& status);

// The index in `.pemrik/evicted.json`; the empty index when the file does not exist.
Result<Index> load(const Drive& drive);
// Writes the whole index; callers hold the lock.
pemrik_core::Status save(const Drive& drive, const Index& index);

// The exclusive lock on `.pemrik/originals.lock`, shared by every process using the drive.
// This process's threads take turns at it first, in the order they asked, without looking
// at the file again and again; a holder giving it up while another thread waits hands it
// over with the file's lock still held, since that lock only keeps other processes out.
class Guard {
public:
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&& other) noexcept;
  ~Guard();

  // Whether another thread of this process waits for the lock: a holder through a long run
  // of changes lets it go between two of them then.
  bool wanted() const;

private:
  friend Result<Guard> lock(const Drive&, std::chrono::milliseconds);
  Guard(void* slot, std::optional<files::FileLock> held) : slot_(slot), held_(std::move(held)) {}
  void give_back();
  void* slot_;
  std::optional<files::FileLock> held_;
};
// Waits at most `wait` for another holder, then refuses with a sentence saying so. Not
// re-entrant: a holder must not ask again.
Result<Guard> lock(const Drive& drive, std::chrono::milliseconds wait = kLockWait);

// The index entry of the path when the file there is a stand-in: an empty regular file with
// an entry whose time equals the file's time in whole seconds.
Result<std::optional<cloud_store::SavedFile>> record(const Drive& drive, const VPath& path);
bool is_evicted(const Drive& drive, const VPath& path);
// The size to show for a file of this length on disk: the original's size for a stand-in.
std::uint64_t size(const Drive& drive, const VPath& path, std::uint64_t length);
// Whether a file may become a stand-in, by its extension.
bool eligible(const VPath& path);
pemrik_core::Status configure(const Drive& drive, std::uint64_t limit_bytes, bool optimize);
// Fails when a stand-in of the index can no longer be found in the drive.
pemrik_core::Status check_paths(const Drive& drive);
Result<Status> status(const Drive& drive);

// Moving originals between this computer and the cloud copy. The library cannot reach the
// bucket itself, so the desktop installs a fetcher (brings one original back, through
// `fetch`) and a trimmer (frees space again after an original was opened) at start.
using Fetcher = std::function<pemrik_core::Status(const Drive&, const VPath&, const cloud_store::ProgressSink&)>;
using Trimmer = std::function<pemrik_core::Status(const Drive&, const VPath&)>;
void set_fetcher(Fetcher fetcher);
void set_trimmer(Trimmer trimmer);
// The installed trimmer, for the drive tools to run after handing over an original; empty
// when none is installed.
Trimmer trimmer();

// Makes sure the original of a file is on this computer before it is opened, and marks it opened.
pemrik_core::Status ensure_local(const Drive& drive, const VPath& path, const cloud_store::ProgressSink& progress);
// Brings one original back from the cloud copy, under the lock.
pemrik_core::Status fetch(const Drive& drive, const VPath& path, cloud_store::ObjectStore& store,
                          const cloud_store::Key& key, const cloud_store::ProgressSink& progress);
// Brings back every original at or below a path.
pemrik_core::Status materialize(const Drive& drive, const VPath& path, const cloud_store::ProgressSink& progress);
// Keeps a file or folder on this computer (bringing its originals back), or lets it go again.
pemrik_core::Status pin(const Drive& drive, const VPath& path, bool keep, const cloud_store::ProgressSink& progress);
// Replaces the least recently opened originals that are safely in the cloud copy by stand-ins
// until local use is within the limit; answers the bytes freed. `keep` is spared this run.
Result<std::uint64_t> enforce(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& key,
                              const std::optional<VPath>& keep = std::nullopt);

// Keeping the index true around other parts' file changes. Callers hold the lock around the
// write or file operation and these updates together.
Error problem(std::string_view message);
// Forgets the stand-in entry of a path whose content was just written anew.
pemrik_core::Status replaced(const Drive& drive, const VPath& path);
// Runs a copy (`copy` set) or move of the item at `from` to `to` and carries stand-in
// entries, pins and opened stamps along; without `to` (a move to the Trash) they are dropped.
pemrik_core::Status change(const Drive& drive, const VPath& from, const std::optional<VPath>& to, bool copy,
                           const std::function<pemrik_core::Status()>& operation);
// Whether content about to be written at the path equals the original behind its stand-in:
// bytes in memory, or the content of a source file.
Result<bool> same_content(const Drive& drive, const VPath& path, std::uint64_t length, std::string_view bytes);
Result<bool> same_content(const Drive& drive, const VPath& path, std::uint64_t length,
                          const std::filesystem::path& source);

}  // namespace pemrik_core::standins
