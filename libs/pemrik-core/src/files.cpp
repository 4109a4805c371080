/*
 * Does the program's file work on Linux: opening below a folder without following links, writing
 * so that a reader finds the old or the new content whole, appending lines, copying trees, locking
 * and caching by file stamp. The atomic writes go through a temporary sibling that is renamed over
 * its target, and a per-thread batch decides which flushes can wait for the batch's end. SyncBatch
 * opens and ends that batch, while StagedWrites holds the renames back until commit. System call
 * failures are turned into errors from errno, so the code reads errno before making another call
 * that could change it.
 */
#include "pemrik_core/files.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::files {
namespace fs = std::filesystem;
namespace {

// Counter for temporary names, unique within the process; the process id makes them unique
// across processes.
std::atomic<std::uint64_t> next_temporary{0};

// An explicit choice wins; ByPlace looks for a path component that is exactly `.pemrik`. So
// `/d/.pemrik/a` is private, while `/d/x.pemrik/a` is shared because the component only ends that
// way. The path is compared as text and nothing on disk is consulted.
Privacy decide(Privacy privacy, const fs::path& path) {
  if (privacy != Privacy::ByPlace) return privacy;
  for (const auto& part : path)
    if (part == ".pemrik") return Privacy::Private;
  return Privacy::Shared;
}

// These are upper limits that the process umask cuts down: with umask 022 a shared folder gets
// 0755 and a shared file 0644. Private modes already leave nothing for group or others.
mode_t folder_mode(Privacy privacy) { return privacy == Privacy::Private ? 0700 : 0777; }
mode_t file_mode(Privacy privacy) { return privacy == Privacy::Private ? 0600 : 0666; }

// Must run straight after the failed call, since a close or unlink in between may overwrite errno.
Error last_error() { return Error::from_errno(errno); }

// Makes a rename inside the folder durable.
void flush_folder(const fs::path& folder) {
  // An empty path is the parent of a bare file name, so it stands for the current folder. Flushing
  // here is best effort: neither a failed open nor a failed fsync reaches the caller.
  const Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Looks at a link itself, not at what it points to. On failure errno is still the one from lstat,
// and copy_tree relies on that when it calls last_error.
std::optional<struct stat> lstat_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The null offsets make the kernel advance both descriptors' own positions. If copy_file_range
// stops being usable after some data has moved, the read and write loop therefore carries on from
// the same place instead of starting over.
Status copy_file_contents(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These four codes mean that the kernel can't do this kind of copy here, so the plain loop
    // takes over. Any other code is a real failure and is returned.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(last_error());
    break;
  }
  // Plain reads and writes where the kernel can't copy between these files.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_error());
    if (n == 0) return {};
    if (auto wrote = write_all(to, std::string_view(buffer, static_cast<std::size_t>(n))); !wrote) return wrote;
  }
}

// Creating the target first means that an existing one fails with EEXIST before the source is
// opened. O_NOFOLLOW keeps to what copy_tree saw: a link put in the file's place since its lstat
// makes the open fail.
Status copy_regular_file(const fs::path& source, const fs::path& target, const struct stat& info) {
  auto to = create_new(target, Privacy::Shared);
  if (!to) return fail(to.error());
  auto from = open(source, O_RDONLY | O_NOFOLLOW);
  if (!from) return fail(from.error());
  Status copied = copy_file_contents(from->get(), to->get());
  if (copied) {
    // Leaves the access time alone and carries over the modification time. It has to follow the
    // copying, because each write would set the modification time again.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    (void)::futimens(to->get(), times);
  }
  // A close can report a late write error, so it counts as a failed copy, but only when no earlier
  // error is there to return.
  if (!to->close() && copied) return fail(last_error());
  return copied;
}

}  // namespace

// The descriptor held so far is closed before the other's is taken over. The other is left at -1,
// so the two never close the same number; the self check keeps a move onto itself from closing its
// own file.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Descriptor::close() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Forgotten even when close fails: Linux has released the number by then, and a second close
  // could hit a file another thread has just opened. A repeated call therefore returns true and
  // does nothing.
  fd_ = -1;
  return result == 0;
}

Result<Descriptor> open(const fs::path& file, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EINTR) return fail(last_error());
  }
}

namespace {

// Whether openat2 can be used: cleared once the kernel (before 5.6) or a sandbox refuses it.
std::atomic<bool> openat2_works{true};

// Opens the last of the names, starting at base, and fails if any component is a link. The names
// must already be free of `..`, as open_beneath ensures, because the step-by-step walk below
// doesn't check for it.
Result<Descriptor> open_names_at(int base, const std::vector<std::string_view>& names, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  // No names means the base folder itself. It is opened anew through `.`, so the caller gets a
  // descriptor of its own; the creation flags are dropped because they make no sense for a folder
  // that exists.
  if (names.empty()) {
    const int fd = ::openat(base, ".", flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW), mode);
    if (fd < 0) return fail(last_error());
    return Descriptor(fd);
  }
  if (openat2_works.load(std::memory_order_relaxed)) {
    std::string relative;
    for (const auto name : names) {
      if (!relative.empty()) relative += '/';
      relative += name;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 rejects a mode other than zero when nothing is to be created, so the caller's mode
    // is passed only with O_CREAT.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0;; ++tries) {
      const long fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return Descriptor(static_cast<int>(fd));
      // EAGAIN means that the kernel couldn't rule out a rename racing with the lookup. Tries 0 to
      // 7 go round again and a later EAGAIN is returned as the error; EINTR is retried without
      // that limit.
      if (errno == EINTR || (errno == EAGAIN && tries < 8)) continue;
      if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
        // The flag holds for the whole process, so later opens go straight to the walk. Relaxed
        // order is enough: a thread that still sees the old value just makes one more refused call
        // and falls back by itself.
        openat2_works.store(false, std::memory_order_relaxed);
        break;
      }
      return fail(last_error());
    }
  }
  // One folder at a time, never following a link: a link in a folder's place is not a folder.
  Descriptor held;
  // For `a/b/c` the loop opens `a` from base and `b` from `a`, leaving `c` for the final open.
  // Assigning to held closes the previous folder only after the next one has been opened from it.
  int at = base;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string name(names[i]);
    int fd;
    do fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(last_error());
    held = Descriptor(fd);
    at = held.get();
  }
  const std::string last(names.back());
  for (;;) {
    const int fd = ::openat(at, last.c_str(), flags, mode);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EINTR) return fail(last_error());
  }
}

}  // namespace

// The listing takes over a duplicate, so closing it leaves the caller's descriptor open. A
// duplicate shares its read position with the original, hence the rewind: without it a folder that
// was already listed would appear empty. On failure the result holds no listing.
OpenFolder open_folder_at(int folder) {
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return OpenFolder();
  DIR* listing = ::fdopendir(copy);
  if (!listing) ::close(copy);
  else ::rewinddir(listing);
  return OpenFolder(listing);
}

void use_openat2_for_tests(bool use) { openat2_works.store(use); }

// Splits the path by hand, dropping empty pieces and `.`: `a//./b` gives `a` and `b`, and a
// leading slash has no effect. An empty path leaves no names and so opens the folder itself. Any
// `..` is refused, even one that would stay inside as in `a/../b`.
Result<Descriptor> open_beneath(int folder, std::string_view relative, int flags, mode_t mode) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const auto name = relative.substr(start, end - start);
    // EXDEV is also what the kernel answers when a RESOLVE_BENEATH lookup would leave its folder,
    // so callers see one code for both.
    if (name == "..") return fail(Error::from_errno(EXDEV));
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return open_names_at(folder, names, flags, mode);
}

Result<Descriptor> open_beneath(const fs::path& root, const fs::path& file, int flags, mode_t mode) {
  // The root itself may be reached through links (it is the folder the owner chose); below it
  // nothing is followed.
  const int base = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return fail(last_error());
  const Descriptor held(base);
  const std::string& whole = file.native();
  std::string_view inside = whole;
  if (file.is_absolute()) {
    const std::string& top = root.native();
    // The root loses its trailing slashes before the comparison, and the character after the
    // prefix must be a slash. With root `/d/` the file `/d/a` leaves `/a`, while `/data/x` is
    // refused because `a` follows `/d`. Root `/` becomes an empty prefix, which still fits. The
    // comparison is on text, so an absolute file has to spell the root the same way.
    const std::string_view prefix = std::string_view(top).substr(0, top.find_last_not_of('/') + 1);
    if (!inside.starts_with(prefix) || (inside.size() > prefix.size() && inside[prefix.size()] != '/'))
      return fail(Error::from_errno(EXDEV));
    inside.remove_prefix(prefix.size());
  }
  return open_beneath(base, inside, flags, mode);
}

// Returns a descriptor of the deepest folder, made or found, or of the root when there is nothing
// to make. Each level is created and opened relative to the descriptor of the one above, so
// renaming a parent meanwhile can't divert the rest of the path.
Result<Descriptor> make_folders_beneath(const fs::path& root, const fs::path& folder) {
  auto at = open_beneath(root, fs::path(), O_RDONLY | O_DIRECTORY);
  if (!at) return at;
  // An absolute folder is made relative by text alone: `/d/a/b` under `/d` gives `a/b`, and `/e`
  // gives `../e`, which the next check refuses.
  const fs::path inside = folder.is_absolute() ? folder.lexically_relative(root) : folder;
  if (!inside.empty() && *inside.begin() == "..") return fail(Error::from_errno(EXDEV));
  for (const auto& piece : inside) {
    const std::string name = piece.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return fail(Error::from_errno(EXDEV));
    // EEXIST also covers something that is not a folder; the open that follows asks for
    // O_DIRECTORY and fails then.
    if (::mkdirat(at->get(), name.c_str(), folder_mode(Privacy::Shared)) != 0 && errno != EEXIST) return fail(last_error());
    // A link made in the folder's place meanwhile is not followed: the open fails.
    auto next = open_beneath(at->get(), name, O_RDONLY | O_DIRECTORY);
    if (!next) return next;
    at = std::move(next);
  }
  return at;
}

// Removing what is already gone counts as success, whether the item or a folder above it is
// missing. Only the parent is opened, and unlinkat acts on the name in it, so a link is removed
// itself and its target stays. With folder set, the folder has to be empty.
Status remove_beneath(const fs::path& root, const fs::path& item, bool folder) {
  auto at = open_beneath(root, item.parent_path(), O_PATH | O_DIRECTORY);
  if (!at) {
    const auto* io = at.error().get_if<error::Io>();
    if (io && io->code == std::errc::no_such_file_or_directory) return {};
    return fail(at.error());
  }
  if (::unlinkat(at->get(), item.filename().c_str(), folder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) return {};
  return fail(last_error());
}

// First half of a two-step write: the bytes are flushed under a hidden name in the folder, and
// put_in_place_at then gives them the real one. On success the caller owns the hidden file and has
// to place or remove it; on failure it is removed here.
Result<std::string> write_hidden_at(int folder, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  remove_stale_hidden_at(folder);
  for (int tries = 0; tries < kMaxTemporaryTries; ++tries) {
    std::string hidden = fmt::format(".pemrik-new-{}-{}.tmp", ::getpid(), counter.fetch_add(1));
    const int fd = ::openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            file_mode(Privacy::Shared));
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return fail(last_error());
    }
    Descriptor handle(fd);
    // Each step runs or reports only if those before it succeeded, so the first error is the one
    // returned. The handle is closed in either case, before the unlink.
    Status written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = fail(last_error());
    if (!handle.close() && written) written = fail(last_error());
    if (!written) {
      ::unlinkat(folder, hidden.c_str(), 0);
      return fail(written.error());
    }
    return hidden;
  }
  return fail(Error::from_errno(EEXIST));
}

// An existing file under the name is never replaced; the caller gets EEXIST, which taken
// recognises. On failure the hidden file stays, so the caller can try another name with it.
Status put_in_place_at(int folder, const std::string& hidden, const std::string& name) {
  if (::renameat2(folder, hidden.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(last_error());
  // The fallback keeps that rule because linkat also fails on an existing name. For a moment the
  // file has both names, until the hidden one is removed.
  if (::linkat(folder, hidden.c_str(), folder, name.c_str(), 0) != 0) return fail(last_error());
  ::unlinkat(folder, hidden.c_str(), 0);
  return {};
}

Result<std::string> read_start_beneath(const fs::path& root, const fs::path& file, std::uint64_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, and
  // O_NOCTTY keeps a terminal from becoming the process's controlling one.
  auto handle = open_beneath(root, file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!handle) return fail(handle.error());
  struct stat info {};
  if (::fstat(handle->get(), &info) == 0 && S_ISDIR(info.st_mode)) return fail(Error::from_errno(EISDIR));
  return read_up_to(handle->get(), limit);
}

bool taken(const Error& error) {
  const auto* io = error.get_if<error::Io>();
  return io && io->code == std::errc::file_exists;
}

Result<Descriptor> create_new(const fs::path& file, Privacy privacy) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(decide(privacy, file)));
  if (fd < 0) return fail(last_error());
  return Descriptor(fd);
}

// The kernel may take fewer bytes than asked, so the view shrinks by what was written until it is
// empty. A write of zero bytes is made an error, as going round again might never end. Empty input
// succeeds without a call.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (written == 0) return fail(Error::io("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}


// Works up to the nearest existing folder, then creates downwards as the recursion returns. Since
// stat follows links, a link to a folder counts as one. An empty path needs nothing.
Status create_folders(const fs::path& folder, Privacy privacy) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(Error::from_errno(ENOTDIR));
  }
  // The second test ends the recursion at `/`, which is its own parent.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto ok = create_folders(folder.parent_path(), privacy); !ok) return ok;
  }
  // Each level decides for itself: a drive root made on the way to `.pemrik` stays shared.
  if (::mkdir(folder.c_str(), folder_mode(decide(privacy, folder))) == 0) return {};
  // Another process may have made the folder since the first look. A trailing slash gets here too:
  // the parent of `a/b/` is `a/b`, so the recursion has just created it and mkdir answers EEXIST.
  if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return fail(last_error());
}

namespace {

// The batch of this thread: one folder on each file system that its writes reached.
struct Batch {
  bool open = false;
  // One folder for each device number is enough, because syncfs flushes the whole file system it
  // lies on.
  std::vector<std::pair<dev_t, fs::path>> places;
};
// Belongs to the thread: writes made on other threads don't join the batch, and a SyncBatch has to
// finish on the thread that created it.
thread_local Batch batch;

// What a batch lets a write leave for its end: nothing, the folder's flush, or both flushes.
enum class Later { Nothing, Folder, Both };

Status write_file(const fs::path& target, std::string_view bytes, Privacy privacy, Later batched,
                  const std::function<Error(const Error&)>& renamed);

}  // namespace

// When this succeeds the content has been flushed and the target renamed. The callback can reword
// an error of the final rename only; other failures pass through unchanged.
Status write_atomic(const fs::path& target, std::string_view bytes, Privacy privacy,
                    const std::function<Error(const Error&)>& renamed) {
  return write_file(target, bytes, privacy, Later::Nothing, renamed);
}

// Leaves both flushes to the batch, so the content is sure to last only once the outermost
// SyncBatch has finished without error. With no batch open on this thread it does the same as
// write_atomic.
Status write_atomic_batched(const fs::path& target, std::string_view bytes, Privacy privacy) {
  return write_file(target, bytes, privacy, Later::Both, {});
}

// Flushes the content now, before the rename, and leaves only the new name's flush to the batch.
Status write_atomic_renamed_later(const fs::path& target, std::string_view bytes, Privacy privacy) {
  return write_file(target, bytes, privacy, Later::Folder, {});
}

// Only the first SyncBatch on a thread is the outer one. Inner ones change nothing when they
// finish, so their writes wait for the outer end.
SyncBatch::SyncBatch() : outer_(!batch.open) { batch.open = true; }

// A destructor can't report a failed flush; code that depends on the result has to call finish
// itself.
SyncBatch::~SyncBatch() {
  if (!finished_) (void)finish();
}

Status SyncBatch::finish() {
  if (finished_) return {};
  finished_ = true;
  if (!outer_) return {};
  batch.open = false;
  // The batch is closed and emptied before flushing, so the next one on this thread starts clean
  // even if a flush fails. Every place is tried, and the first error is the one returned.
  auto places = std::move(batch.places);
  batch.places.clear();
  Status result;
  for (const auto& [device, folder] : places) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // the folder went; what was in it needs no flush
    Descriptor handle(fd);
    if (::syncfs(handle.get()) != 0 && result) result = fail(last_error());
  }
  return result;
}

namespace {

// A uniquely named sibling of the target (`name.{pid}-{n}.tmp`) holding the bytes, still open;
// missing parent folders are created. On failure nothing is left behind.
Result<std::pair<std::string, Descriptor>> new_temporary(const fs::path& target, std::string_view bytes,
                                                         Privacy privacy) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto ok = create_folders(parent, privacy); !ok) return fail(ok.error());
  }
  privacy = decide(privacy, target);
  const int pid = static_cast<int>(::getpid());
  std::string temporary;
  int fd = -1;
  for (int tries = 0; tries < kMaxTemporaryTries; ++tries) {
    // Being a sibling puts the temporary on the target's file system, which rename needs. Process
    // 4242 writing `note.md` might use `note.md.4242-7.tmp`. With O_EXCL a file left under that
    // name is not reused; the next number is tried.
    temporary = fmt::format("{}.{}-{}.tmp", target.native(), pid, next_temporary.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(privacy));
    if (fd >= 0) break;
    if (errno != EEXIST) return fail(last_error());
  }
  if (fd < 0)
    return fail(Error::io(fmt::format("could not find a free temporary name beside {} after {} tries",
                                      error::quote(target.native()), kMaxTemporaryTries)));
  Descriptor file(fd);
  if (auto ok = write_all(file.get(), bytes); !ok) {
    (void)file.close();
    ::unlink(temporary.c_str());
    return fail(ok.error());
  }
  return std::pair<std::string, Descriptor>(std::move(temporary), std::move(file));
}

// Notes the file system of an open file among those the batch flushes at its end.
Status note_place(int fd, const fs::path& parent) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_error());
  // Two writes into `/d/a` and `/d/b` on one device note only `/d/a`, and its flush covers both.
  const bool known = std::any_of(batch.places.begin(), batch.places.end(),
                                 [&](const auto& place) { return place.first == info.st_dev; });
  if (!known) batch.places.emplace_back(info.st_dev, parent.empty() ? fs::path(".") : parent);
  return {};
}

Status write_file(const fs::path& target, std::string_view bytes, Privacy privacy, Later batched,
                  const std::function<Error(const Error&)>& renamed) {
  // Outside a batch there is no later moment to flush at, so whatever the caller allowed,
  // everything is flushed now.
  const Later later = batch.open ? batched : Later::Nothing;
  const fs::path parent = target.parent_path();
  auto made = new_temporary(target, bytes, privacy);
  if (!made) return fail(made.error());
  auto& [temporary, file] = *made;
  // The error is passed in already built, so the close and unlink here can't disturb the errno it
  // came from.
  auto discard = [&](Error error) {
    (void)file.close();  // the temporary goes anyway
    ::unlink(temporary.c_str());
    return fail(std::move(error));
  };
  // Noted before the rename, while a failure can still drop the temporary and leave the target as
  // it was.
  if (later != Later::Nothing) {
    if (auto noted = note_place(file.get(), parent); !noted) return discard(noted.error());
  }
  // The order matters: the content is flushed and closed before it takes the target's name,
  // otherwise a crash could leave that name on incomplete data. The folder comes last because the
  // rename is a change to the folder.
  if (later != Later::Both && ::fsync(file.get()) != 0) return discard(last_error());
  if (!file.close()) return discard(last_error());
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(renamed ? renamed(last_error()) : last_error());
  if (later == Later::Nothing) flush_folder(parent);
  return {};
}

}  // namespace

// The exchange leaves the source empty, so its destructor has nothing to commit.
StagedWrites::StagedWrites(StagedWrites&& other) noexcept : staged_(std::exchange(other.staged_, {})) {}

StagedWrites& StagedWrites::operator=(StagedWrites&& other) noexcept {
  // What this object has staged is committed before being replaced; otherwise its temporaries
  // would stay on disk with nothing left to rename them. The result of that commit is dropped.
  if (this != &other) {
    (void)commit();
    staged_ = std::exchange(other.staged_, {});
  }
  return *this;
}

StagedWrites::~StagedWrites() { (void)commit(); }

// Inside a batch the content goes to a temporary without a flush, and the target keeps its old
// content until commit. Outside one the write is complete, flushes included, when this returns.
Status StagedWrites::write(const fs::path& target, std::string_view bytes, Privacy privacy) {
  if (!batch.open) return write_atomic_renamed_later(target, bytes, privacy);
  auto made = new_temporary(target, bytes, privacy);
  if (!made) return fail(made.error());
  auto& [temporary, file] = *made;
  auto noted = note_place(file.get(), target.parent_path());
  if (noted) noted = file.close() ? Status{} : fail(last_error());
  if (!noted) {
    (void)file.close();
    ::unlink(temporary.c_str());
    return noted;
  }
  // The map gets a copy of the name, because a second write to the same target still needs the
  // original below to replace the older entry.
  auto [place, fresh] = staged_.try_emplace(target, temporary);
  if (!fresh) {
    ::unlink(place->second.c_str());  // an earlier content of this run, never named
    place->second = std::move(temporary);
  }
  return {};
}

// Gives the temporary that holds a target's staged content, so it can be read before commit. The
// path stops being valid at commit or at the next write to the same target.
std::optional<fs::path> StagedWrites::stand_in(const fs::path& target) const {
  const auto it = staged_.find(target);
  if (it == staged_.end()) return std::nullopt;
  return fs::path(it->second);
}

Status StagedWrites::commit() {
  if (staged_.empty()) return {};
  // Emptied up front, so the staged writes are dealt with once: after a failure, a second commit
  // or the destructor finds nothing to do.
  auto staged = std::exchange(staged_, {});
  Status result;
  // One flush of each file system brings every staged content to stable storage before any
  // takes its name.
  std::vector<dev_t> flushed;
  for (const auto& [target, temporary] : staged) {
    struct stat info {};
    // If the temporary is gone, the rename below fails on it and reports that.
    if (::stat(temporary.c_str(), &info) != 0) continue;
    if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) continue;
    flushed.push_back(info.st_dev);
    const Descriptor fd(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::syncfs(fd.get()) != 0) {
      if (result) result = fail(last_error());
    }
  }
  // If any flush failed, no target is renamed: the temporaries are all removed and the old
  // contents stay. A failed rename is different, since the other targets still go ahead and the
  // first error is returned.
  const bool flushed_all = result.has_value();
  for (const auto& [target, temporary] : staged) {
    if (flushed_all && ::rename(temporary.c_str(), target.c_str()) == 0) {
      // The folder's flush, which makes the name last, waits for the batch's end.
      if (!batch.open) flush_folder(target.parent_path());
      continue;
    }
    if (flushed_all && result) result = fail(last_error());
    ::unlink(temporary.c_str());
  }
  return result;
}

namespace {

// Appends whole lines through an append-mode descriptor open for reading too (to see the
// last byte). A line torn by an earlier writer that died is ended first, so this entry
// starts on a line of its own; a write that fails part-way is cut back to where it began.
Status append_lines(int fd, std::string_view bytes) {
  // Appenders take turns on the file itself: a line another is writing right now is not
  // mistaken for a torn one (the file's size grows a page at a time during a write).
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) break;
  // Has to outlive the write loop, because bytes may be pointed at it. Joining the newline and the
  // entry lets them go out in one write: after a torn `abc`, the entry `x` is written as a newline
  // followed by `x`.
  std::string ended;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
      ended.reserve(bytes.size() + 1);
      ended += '\n';
      ended += bytes;
      bytes = ended;
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const Error failure = written < 0 ? last_error() : Error::io("failed to write whole buffer");
    // In append mode the position after a write is the end of what was written. If the size still
    // equals it, nothing has followed and the part can be cut off: with 30 of 50 bytes added to a
    // 100-byte file, end is 130 and the file goes back to 100.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (done > 0 && end >= static_cast<off_t>(done) && ::fstat(fd, &info) == 0 && info.st_size == end)
      (void)::ftruncate(fd, end - static_cast<off_t>(done));
    return fail(failure);
  }
  return {};
}

}  // namespace

// Creates the file if needed but not its folder. Nothing is flushed here, so success doesn't mean
// that the line would survive a crash. The lock taken in append_lines ends when the descriptor is
// closed.
Status append(const fs::path& file, std::string_view bytes, Privacy privacy) {
  privacy = decide(privacy, file);
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, file_mode(privacy));
  if (fd < 0) return fail(last_error());
  Descriptor handle(fd);
  if (auto ok = append_lines(handle.get(), bytes); !ok) return ok;
  if (!handle.close()) return fail(last_error());
  return {};
}

// False means that the file doesn't exist and nothing was written, which is not an error.
Result<bool> append_existing(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return fail(last_error());
  }
  Descriptor handle(fd);
  if (auto ok = append_lines(handle.get(), bytes); !ok) return fail(ok.error());
  if (!handle.close()) return fail(last_error());
  return true;
}

Result<std::string> read_start(const fs::path& file, std::uint64_t limit) {
  auto handle = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!handle) return fail(handle.error());
  return read_up_to(handle->get(), limit);
}

// Stricter than open_beneath with a root: no component of the absolute path may be a link, the top
// folders included. Only a regular file is returned.
Result<Descriptor> open_without_links(const std::filesystem::path& file) {
  if (!file.is_absolute()) return fail(Error::from_errno(EINVAL));
  Descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) return fail(Error::from_errno(errno));
  const std::filesystem::path relative = file.relative_path();
  auto part = relative.begin();
  if (part == relative.end()) return fail(Error::from_errno(EISDIR));
  // The iterator part trails next by one, so the loop opens the folders and stops with part on the
  // file name. For `/a/b/c` it opens `a` and `b`, and `c` is left for the open below.
  for (auto next = std::next(part); next != relative.end(); part = next++) {
    Descriptor inner(::openat(at.get(), part->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) return fail(Error::from_errno(errno));
    at = std::move(inner);
  }
  Descriptor opened(::openat(at.get(), part->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened) return fail(Error::from_errno(errno));
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(info.st_mode)) return fail(Error::from_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  return opened;
}

// Reads from the current position to the end or to the limit, whichever comes first; reaching the
// limit is not reported. A limit of 0 gives empty text without a read.
Result<std::string> read_up_to(int fd, std::uint64_t limit) {
  // A regular file is read into a buffer of its own size and one byte more, so the read that
  // meets its end needs no growing; a file that grew meanwhile, or a pipe, doubles the buffer.
  std::uint64_t first = 65'536;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // A 10-byte file read from its start gets 11 bytes of buffer: the first read fills 10, the
    // second returns 0 and ends the loop. From position 4 the buffer is 7. A position past the end
    // counts as the end, so the subtraction can't go below zero.
    first = static_cast<std::uint64_t>(info.st_size - std::min<off_t>(std::max<off_t>(at, 0), info.st_size)) + 1;
  }
  std::string out;
  out.resize(static_cast<std::size_t>(std::min(limit, first)));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == out.size())
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.size() * 2, 65'536))));
    const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_error());
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  return out;
}

// A missing file gives an empty optional and an empty file gives empty text, so callers can tell
// them apart. The size found by fstat only reserves memory; the loop reads until the real end.
Result<std::optional<std::string>> read_whole(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(last_error());
  }
  Descriptor handle(fd);
  std::string out;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(out));
}

void remove_stale_hidden_at(int folder) {
  // Opened anew rather than duplicated, so the listing has its own position and closedir leaves
  // the caller's descriptor alone.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (!listing) {
    ::close(listed);
    return;
  }
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(".pemrik-new-") || !name.ends_with(".tmp")) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    // The age limit spares a hidden file that another process is still writing or about to put in
    // place. A failed removal is ignored.
    if (now - changed > kStaleHidden) (void)::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(listing);
}

// Fails with EEXIST when the target name is taken, except where both names lead to the same file.
Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Kept in a variable because the lstat calls below may change errno.
  int failure = errno;
  if (failure == EINVAL || failure == ENOSYS || failure == ENOTSUP) {
    // A file system without the no-replace rename: look before renaming.
    failure = lstat_of(to) ? EEXIST : 0;
    if (failure == 0) {
      if (::rename(from.c_str(), to.c_str()) == 0) return {};
      return fail(last_error());
    }
  }
  if (failure == EEXIST) {
    // The same file under another letter case on a case-insensitive disk: only the case changes.
    const auto a = lstat_of(from);
    const auto b = lstat_of(to);
    // Renaming `Note.md` to `note.md` on such a disk finds the target present, but with the same
    // device and inode as the source, so a plain rename loses nothing. A different file there
    // leaves failure at EEXIST.
    if (a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino) {
      if (::rename(from.c_str(), to.c_str()) == 0) return {};
      failure = errno;
    }
  }
  return fail(Error::from_errno(failure));
}

// Copies regular files and folders; links, pipes and other kinds are passed over and still count
// as success. Names starting with a dot are skipped inside a folder, but the source given by the
// caller is not tested for that.
Status copy_tree(const fs::path& source, const fs::path& target) {
  const auto info = lstat_of(source);
  if (!info) return fail(last_error());
  if (S_ISREG(info->st_mode)) return copy_regular_file(source, target, *info);
  if (!S_ISDIR(info->st_mode)) return {};

  // An existing target folder is an error, so a copy is never merged into one.
  if (::mkdir(target.c_str(), 0777) != 0) return fail(last_error());
  std::error_code ec;
  fs::directory_iterator entries(source, ec);
  if (ec) return fail(Error::io(ec));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path raw = it->path().filename();
    const std::string shown = unicode::valid_utf8(raw.string());
    if (!shown.empty() && shown.front() == '.') continue;
    const auto kind = lstat_of(it->path());
    if (!kind) return fail(last_error());
    if (S_ISLNK(kind->st_mode)) continue;
    if (auto copied = copy_tree(it->path(), target / raw); !copied) return copied;
  }
  return {};
}

namespace {

Stamp stamp_from(const struct stat& info) {
  Stamp out;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005.
  out.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.device = static_cast<std::uint64_t>(info.st_dev);
  return out;
}

}  // namespace

// Follows links, so the stamp is that of the file reached. An empty optional means that nothing is
// there, including when a component above it is not a folder.
Result<std::optional<Stamp>> stamp(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<Stamp>{};
    return fail(last_error());
  }
  return std::optional<Stamp>(stamp_from(info));
}

Stamp stamp_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Stamp{};
  return stamp_from(info);
}

// The mutex guards the map. Values are held without their type, so whoever reads one has to cast
// it back to the type that was kept.
struct StampedFiles::State {
  struct Kept {
    std::optional<Stamp> stamp;
    std::shared_ptr<const void> value;
    bool settled = true;
  };
  std::size_t most;
  mutable std::mutex lock;
  // Looked up on every check, by the file's path as text.
  std::unordered_map<std::string, Kept> kept;
};

StampedFiles::StampedFiles(std::size_t most_files) : state_(std::make_shared<State>()) { state_->most = most_files; }

// Answers only if the entry is settled and its stamp equals the current one. Two empty stamps are
// equal too, so a value kept for a missing file is found again while the file stays missing.
std::shared_ptr<const void> StampedFiles::find(const fs::path& file, const std::optional<Stamp>& now) const {
  std::lock_guard guard(state_->lock);
  const auto found = state_->kept.find(file.native());
  if (found == state_->kept.end() || !found->second.settled || found->second.stamp != now) return nullptr;
  return found->second.value;
}

// Ignores both stamp and settled, so the value may be out of date.
std::shared_ptr<const void> StampedFiles::latest(const fs::path& file) const {
  std::lock_guard guard(state_->lock);
  const auto found = state_->kept.find(file.native());
  return found == state_->kept.end() ? nullptr : found->second.value;
}

void StampedFiles::keep(const fs::path& file, std::optional<Stamp> stamp, std::shared_ptr<const void> value,
                        bool settled) {
  std::lock_guard guard(state_->lock);
  auto& kept = state_->kept;
  // A process that opens many drives (the tests) starts over rather than growing.
  if (kept.size() >= state_->most && !kept.contains(file.native())) kept.clear();
  kept.insert_or_assign(file.native(), State::Kept{stamp, std::move(value), settled});
}

void StampedFiles::forget(const fs::path& file) {
  std::lock_guard guard(state_->lock);
  state_->kept.erase(file.native());
}

// Waits as long as it takes. The lock belongs to the open descriptor, so it lasts until the
// FileLock's descriptor is closed; the lock file itself stays on disk.
Result<FileLock> FileLock::exclusive(const fs::path& lock_file) {
  auto fd = open(lock_file, O_RDWR | O_CREAT, 0600);
  if (!fd) return fail(fd.error());
  while (::flock(fd->get(), LOCK_EX) != 0)
    if (errno != EINTR) return fail(last_error());
  return FileLock(std::move(*fd));
}

Result<std::optional<FileLock>> FileLock::exclusive_within(const fs::path& lock_file,
                                                          std::chrono::milliseconds patience) {
  auto fd = open(lock_file, O_RDWR | O_CREAT, 0600);
  if (!fd) return fail(fd.error());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The lock is tried before the deadline is checked, so a patience of zero still makes one
  // attempt. Running out of time gives an empty optional, not an error. With 12 ms the tries come
  // at about 0, 5, 10 and 15 ms.
  for (;;) {
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(std::move(*fd)));
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(last_error());
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>{};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pemrik_core::files
