// The file layer: owned descriptors, bounded reads, whole-file writes, new names that never
// replace anything, tree copies, appends, cross-process locks and the memo of files parsed
// while unchanged, for everything Pemrik reads and writes on disk: the drive's settings,
// records and import state in `.pemrik`, the documents importers write into vaults and the
// files AI apps add. The desktop and one MCP process per AI app work on the same drive, so a
// file that several processes change is changed under a lock on a sidecar file.
#pragma once

#include "pemrik_core/error.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// An open file descriptor, closed when dropped; moved, never copied.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { (void)close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; false when the close itself failed (where a write's last failure may show).
  [[nodiscard]] bool close();
  // Gives the descriptor up to an owner outside this class.
  [[nodiscard]] int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

// A folder open for reading its entries, closed when dropped; null when it could not be
// opened.
struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, CloseFolder>;
inline OpenFolder open_folder(const std::filesystem::path& folder) { return OpenFolder(::opendir(folder.c_str())); }
// The entries of an already open folder, read through a copy of its descriptor (which stays
// the caller's).
OpenFolder open_folder_at(int folder);

// Opens a file with `flags` (close-on-exec added; `mode` for a file it creates), or the
// system's failure.
Result<Descriptor> open(const std::filesystem::path& file, int flags, mode_t mode = 0666);
// Opens a file below a folder, one name at a time from the folder's descriptor, following no
// symbolic link anywhere on the way or at the end and never leaving the folder: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or on older kernels openat with O_NOFOLLOW per name.
// A link anywhere fails (ELOOP; ENOTDIR is a file where a folder is needed), a path that would
// leave the folder fails with EXDEV; what the descriptor names is what was checked, so fstat it rather than the path.
// `relative` is split on "/"; "." and empty names are passed over, ".." refused.
Result<Descriptor> open_beneath(int folder, std::string_view relative, int flags, mode_t mode = 0666);
// One name right inside `folder`, never following a link there (O_NOFOLLOW): how a search
// opens each file of a folder it holds.
Result<Descriptor> open_name_at(int folder, std::string_view name, int flags, mode_t mode = 0666);
// The same below the folder `root` (which may itself be reached through links); `file` is
// relative to it or an absolute path inside it.
Result<Descriptor> open_beneath(const std::filesystem::path& root, const std::filesystem::path& file, int flags,
                                mode_t mode = 0666);
// While one lives, `open_beneath(root, …)` on this thread for the same root path opens below
// one descriptor of the root, taken when it began, instead of opening the root again for every
// file: one call's search reads thousands of files. The working threads of a traversal share
// their caller's (`HeldRoot::Share`). A scope lasts one call and no longer: a drive locked and
// unlocked meanwhile is another mount. A root that cannot be opened is not held, so each open
// reports its own failure, and a root that is a link is not held either (each open then
// goes through it); a scope for a root this thread holds already adds nothing.
class HeldRoot {
public:
  struct Held;
  explicit HeldRoot(const std::filesystem::path& root);
  ~HeldRoot();
  HeldRoot(const HeldRoot&) = delete;
  HeldRoot& operator=(const HeldRoot&) = delete;

  // What this thread holds (null when nothing), for a thread working on its behalf.
  static std::shared_ptr<const Held> current();
  // The held descriptor of that root (an `O_PATH` folder), or -1 when it is not held.
  static int descriptor_of(const std::filesystem::path& root);
  // What the held root's descriptor says of itself, asked once for the scope (null when
  // that root is not held).
  static const struct stat* metadata_of(const std::filesystem::path& root);
  // Whether the held root's file system finds names only as spelled (no letter-case
  // folding), so that a path opened name by name as asked is also the path a listing gives.
  static bool exact_names(const std::filesystem::path& root);
  // Holds, on this thread and while it lives, what another thread's `current` gave.
  class Share {
  public:
    explicit Share(std::shared_ptr<const Held> held);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

  private:
    std::shared_ptr<const Held> previous_;
  };

private:
  std::shared_ptr<const Held> previous_;
  bool held_ = false;
};

// While one lives, `open_beneath(root, file, …)` on this thread for a file right inside
// `folder` (a path below that root) opens the file's one name below the folder's descriptor,
// which was opened below the root without following links: a walk that listed a folder
// hands its descriptor to the reads of the folder's files, instead of each resolving the
// whole path again. A null descriptor holds nothing. `short_reads_end`: what
// `short_reads_end_files` said of the folder, for `ends_short`.
class HeldFolder {
public:
  HeldFolder(const std::filesystem::path& root, std::string_view folder, const Descriptor* descriptor,
             bool short_reads_end = false);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Whether `file` is right inside the folder this thread holds and a read of it that gives
  // fewer bytes than asked has met its end, so that no further read is needed to find out.
  static bool ends_short(const std::filesystem::path& root, const std::filesystem::path& file);

private:
  // The one name of `file` below the held folder, or empty when it is not right inside it.
  std::string_view name_of(const std::filesystem::path& root, const std::filesystem::path& file) const;
  const std::filesystem::path& root_;
  std::string_view folder_;
  const Descriptor* descriptor_;
  bool short_reads_end_;
  const HeldFolder* previous_;
  friend Result<Descriptor> open_beneath(const std::filesystem::path&, const std::filesystem::path&, int, mode_t);
};

// Whether the open folder lies on a file system that gives a short read of a regular file
// only at its end: the common Linux disks' (ext2–4, XFS, Btrfs) and tmpfs. Network and
// user-space file systems may stop a read short anywhere.
bool short_reads_end_files(int folder);

// Makes the folder and any missing folders above it below the root, one name at a time and
// following no link (a link in a folder's place fails), and opens it: the descriptor that
// the writes into it then go through. Each new folder's privacy is decided by its own path.
Result<Descriptor> make_folders_beneath(const std::filesystem::path& root, const std::filesystem::path& folder,
                                        Privacy privacy = Privacy::ByPlace);
// A new file written in two steps through an open folder, for callers that try several names
// and never replace anything: the bytes written and flushed to a new hidden file in the
// folder (its name returned), and that file renamed to a name that is free (taken is `Io`
// with EEXIST and leaves the hidden file for the next name).
Result<std::string> write_hidden_at(int folder, std::string_view bytes);
Status put_in_place_at(int folder, const std::string& hidden, const std::string& name);
// Removes a file (or an empty folder, with `folder`) below the root through its folder opened
// with `open_beneath`, so a link swapped in on the way never leads the removal elsewhere;
// a missing item is no failure.
Status remove_beneath(const std::filesystem::path& root, const std::filesystem::path& item, bool folder = false);
// Removes a file, or a folder with everything below it, below the root: each folder is opened
// from the one above without following links, and a link found inside is removed itself,
// never followed. A missing item is no failure.
Status remove_tree_beneath(const std::filesystem::path& root, const std::filesystem::path& item);
// Renames an item below the root to another place below it, both folders opened with
// `open_beneath` (the target's folders made as `make_folders_beneath` does); what is at the
// target is replaced.
Status rename_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                      const std::filesystem::path& to);
// A folder below `folder` opened as a path in one openat2 as `open_beneath` does, and only
// on the folder's own file system: a mount on the way fails (EXDEV). Fails with ENOSYS where
// openat2 is not used, for the caller to go name by name instead.
Result<Descriptor> open_folder_on_its_disk(int folder, const std::string& relative);
// The same for an item opened with `flags` (O_NOFOLLOW and O_CLOEXEC are added).
Result<Descriptor> open_on_its_disk(int folder, const std::string& relative, int flags);
// Tests turn openat2 off to try the per-name way on a kernel that has it.
void use_openat2_for_tests(bool use);
// `read_start` of a file below the root, opened with `open_beneath`; a folder is EISDIR.
Result<std::string> read_start_beneath(const std::filesystem::path& root, const std::filesystem::path& file,
                                       std::uint64_t limit);
// Creates a file that must not exist yet, open for writing; a taken name is `Io` with EEXIST.
Result<Descriptor> create_new(const std::filesystem::path& file, Privacy privacy = Privacy::ByPlace);
// Whether a failure is that of a name already taken (EEXIST).
bool taken(const Error& error);
// Writes every byte to the open file.
Status write_all(int fd, std::string_view bytes);

// Writes the whole file through a uniquely named sibling (`name.{pid}-{n}.tmp`), flushed to
// stable storage before it is renamed over the target, and flushes the folder after. Missing
// parent folders are created. A reader sees the old or the new content, never a part.
// `renamed` turns a failure of the final rename into the caller's own error.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                    Privacy privacy = Privacy::ByPlace, const std::function<Error(const Error&)>& renamed = {});

// The same, except that inside a `SyncBatch` of this thread the flushes to stable storage
// wait for the batch's end. For files that are made again from what the import keeps (the
// documents and copies an import writes), never for that state itself.
Status write_atomic_batched(const std::filesystem::path& target, std::string_view bytes,
                            Privacy privacy = Privacy::ByPlace);

// The same for state that a crash must leave whole, old or new: the file's bytes reach stable
// storage before it takes the name, and only the folder's flush, which makes the new name
// last, waits for the end of a `SyncBatch`. For the import state written once per item.
Status write_atomic_renamed_later(const std::filesystem::path& target, std::string_view bytes,
                                  Privacy privacy = Privacy::ByPlace);

// When a whole-file write below a root reaches stable storage: `Now` before it returns;
// `Batched` as `write_atomic_batched`; `RenamedLater` as `write_atomic_renamed_later`;
// `Never` when the system gets to it, for caches made again from their files.
enum class Flush { Now, Batched, RenamedLater, Never };

// How a whole-file write below a root makes its file: who may read it, when it is flushed,
// the modification time it takes and any other mark set on it (through its descriptor)
// before it gets its name.
struct Placing {
  Privacy privacy = Privacy::ByPlace;
  Flush flush = Flush::Now;
  std::optional<struct timespec> modified = std::nullopt;
  std::function<void(int fd)> mark = {};
};

// What fills a new file through its descriptor.
using Fill = std::function<Status(int fd)>;

// Writes the whole file below the root through its folder's descriptor: the missing folders
// are made and the folder opened with `make_folders_beneath`, the bytes go to a new hidden
// file made in that folder (never through a link) and it is renamed over the name relative
// to the same descriptor. A folder swapped for a link on the way fails the write (ELOOP, EXDEV
// for a path leaving the root) instead of leading it elsewhere, and a file in a folder's place
// fails it with ENOTDIR; a link at the name itself is replaced, not followed. A reader sees the old or the new content.
Status write_beneath(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view bytes,
                     const Placing& placing = {});
// The same with the content written by `fill` (a stream copied in, say).
Status write_beneath(const std::filesystem::path& root, const std::filesystem::path& target, const Fill& fill,
                     const Placing& placing = {});

// Brings every write made so far to the file system holding the folder to stable storage,
// flushed by its writer or not, with one flush of that whole file system (syncfs).
Status flush_file_system(const std::filesystem::path& folder);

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

// Whole-file writes of state that a crash must leave whole, old or new, sharing their
// flushes: inside a `SyncBatch` each new content waits, unflushed and unnamed, in a hidden
// sibling of its target, and `commit` brings them all to stable storage with one flush
// before it gives each its name (the folders' flush waiting for the batch's end). Outside a
// batch a write is `write_beneath` at once, the folder's flush left for later. Until then `stand_in` names the file
// holding a target's new content; a rename keeps its stamp. A later write of the same target
// replaces the earlier one. Dropped or assigned over, the writes are committed and an error
// is dropped; a failed flush names none of them.
class StagedWrites {
public:
  StagedWrites() = default;
  StagedWrites(StagedWrites&& other) noexcept;
  StagedWrites& operator=(StagedWrites&& other) noexcept;
  ~StagedWrites();

  // Writes the target below the root as `write_beneath` does: the folder is made and held open
  // beneath the root, the new content waits in a hidden temporary there.
  Status write(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view bytes,
               Privacy privacy = Privacy::ByPlace);
  std::optional<std::filesystem::path> stand_in(const std::filesystem::path& target) const;
  Status commit();

private:
  struct Staged {
    Descriptor folder;      // the target's folder, opened beneath the root
    std::string temporary;  // the file holding the new content, in that folder
    std::string name;       // the target's own name
  };
  std::map<std::filesystem::path, Staged> staged_;  // by the target's whole path
};

// Creates the folder and any missing folders above it; existing folders are left as they are.
Status create_folders(const std::filesystem::path& folder, Privacy privacy = Privacy::ByPlace);

// Appends the bytes (whole lines) to the file in one append-mode open, creating the file
// when missing. Every writer's line lands at the end and none overwrites another's; a write
// that fails part-way is cut back, and a line torn earlier is ended before this one.
Status append(const std::filesystem::path& file, std::string_view bytes,
              Privacy privacy = Privacy::ByPlace);

// `append` to a file below the root, opened with `open_beneath` (its folder must exist).
Status append_beneath(const std::filesystem::path& root, const std::filesystem::path& file, std::string_view bytes,
                      Privacy privacy = Privacy::ByPlace);

// `append` to a file that is already there: false, and nothing created, when it is missing.
Result<bool> append_existing(const std::filesystem::path& file, std::string_view bytes);
// The same for a file named from an open folder (or AT_FDCWD), following links as an open by
// its whole path would.
Result<bool> append_existing_at(int folder, const char* file, std::string_view bytes);

// `append` through a descriptor the caller keeps open (append mode, open for reading too),
// for a writer that appends many times to one file while holding its lock.
Status append_to(int fd, std::string_view bytes);

// The whole content of a file, or absent when it does not exist.
Result<std::optional<std::string>> read_whole(const std::filesystem::path& file);

// At most `limit` bytes from the start of a file (fewer when the file is shorter). A named
// pipe or device in a file's place is not waited on.
Result<std::string> read_start(const std::filesystem::path& file, std::uint64_t limit);
// Opens a regular file for reading by an absolute path in which no component is a symbolic
// link, each folder opened from the one above without following links: a folder swapped for
// a link while it is opened makes the open fail instead of leading elsewhere. Files read in
// place from outside the drive are opened so.
Result<Descriptor> open_without_links(const std::filesystem::path& file);
// At most `limit` bytes of an open file from where it stands.
Result<std::string> read_up_to(int fd, std::uint64_t limit);
// The same of a file just opened, read from its start (its place is not asked).
Result<std::string> read_opened(int fd, std::uint64_t limit);
// The same knowing what fstat said of it just now.
Result<std::string> read_opened(int fd, std::uint64_t limit, const struct stat& known);

// Removes the hidden files of writes that did not finish from the open folder: those whose
// process is gone, and any older than an hour; write_hidden_at does so before each write.
inline constexpr std::chrono::hours kStaleHidden{1};
void remove_stale_hidden_at(int folder);
// The same in every folder below the root (links are not followed), and there also the
// siblings `{name}.{pid}-{n}.tmp` of `write_atomic` in the folders, relative to the root,
// that `siblings` accepts: for a drive opened for writing, so a write killed midway leaves
// nothing behind even where nothing is written again.
void remove_abandoned_temporaries(const std::filesystem::path& root,
                                  const std::function<bool(const std::filesystem::path&)>& siblings = {});
// Renames without replacing what is at the target. When the target is the same file under
// another letter case (a case-insensitive disk), the rename goes ahead.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a file or folder tree to a target that must not exist; files keep their
// modification times; hidden names and symbolic links inside folders are not copied.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);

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
// `stamp` of `path` looked up from the folder `folder` (`AT_FDCWD`: as `stamp` does).
Result<std::optional<Stamp>> stamp_at(int folder, const char* path);
// The stamp of an open file.
Stamp stamp_of(int fd);
// The stamp a file's metadata gives.
Stamp stamp_of(const struct stat& info);

// Values parsed from files, kept for each file with the stamp it had when read (absent for a
// file that was not there) and given back while the file still has that stamp: the records
// read on every check (storage modes, removed items, the settings) are parsed once per change.
// A value read while the file could still change within the same clock tick is kept unsettled
// and given back only by `latest`. Shared by every copy; safe from several threads.
class StampedFiles {
public:
  explicit StampedFiles(std::size_t most_files = 16);
  // The value kept for the file when its stamp is `now`, or null.
  std::shared_ptr<const void> find(const std::filesystem::path& file, const std::optional<Stamp>& now) const;
  // The last value kept for the file, whatever its stamp; null when none.
  std::shared_ptr<const void> latest(const std::filesystem::path& file) const;
  void keep(const std::filesystem::path& file, std::optional<Stamp> stamp, std::shared_ptr<const void> value,
            bool settled = true);
  void forget(const std::filesystem::path& file);

private:
  struct State;
  std::shared_ptr<State> state_;
};

// `StampedFiles` of one type of value.
template <typename T>
class StampedCache {
public:
  explicit StampedCache(std::size_t most_files = 16) : files_(most_files) {}
  std::shared_ptr<const T> find(const std::filesystem::path& file, const std::optional<Stamp>& now) const {
    return std::static_pointer_cast<const T>(files_.find(file, now));
  }
  std::shared_ptr<const T> latest(const std::filesystem::path& file) const {
    return std::static_pointer_cast<const T>(files_.latest(file));
  }
  void keep(const std::filesystem::path& file, std::optional<Stamp> stamp, std::shared_ptr<const T> value,
            bool settled = true) {
    files_.keep(file, stamp, std::move(value), settled);
  }
  void forget(const std::filesystem::path& file) { files_.forget(file); }

private:
  StampedFiles files_;
};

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
  // The same for a lock file below a root, opened (and made) with `open_beneath`, so a
  // folder swapped for a link never makes it elsewhere.
  static Result<FileLock> exclusive(const std::filesystem::path& root, const std::filesystem::path& lock_file);
  static Result<std::optional<FileLock>> exclusive_within(const std::filesystem::path& root,
                                                          const std::filesystem::path& lock_file,
                                                          std::chrono::milliseconds patience);

private:
  // Closing the only descriptor releases the lock.
  explicit FileLock(Descriptor fd) : fd_(std::move(fd)) {}
  static Result<std::optional<FileLock>> wait_for(Descriptor fd, std::chrono::milliseconds patience);
  Descriptor fd_;
};

// Marks a file as downloaded from elsewhere (a `user.` extended attribute here); callers
// ignore the outcome, and a file system without extended attributes is skipped quietly.
Status quarantine(const std::filesystem::path& file);
// The same for an open file.
Status quarantine(int fd);
// The name of the downloaded-file attribute and its value for a moment in Unix seconds.
inline constexpr const char* kQuarantineAttribute = "user.com.apple.quarantine";
std::string quarantine_value(std::int64_t now_seconds);

}  // namespace pemrik_core::files
