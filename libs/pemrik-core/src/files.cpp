#include "pemrik_core/files.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::files {
namespace fs = std::filesystem;
namespace {

// Counter for temporary names, unique within the process; the process id makes them unique
// across processes.
std::atomic<std::uint64_t> next_temporary{0};

Privacy decide(Privacy privacy, const fs::path& path) {
  if (privacy != Privacy::ByPlace) return privacy;
  for (const auto& part : path)
    if (part == ".pemrik") return Privacy::Private;
  return Privacy::Shared;
}

mode_t folder_mode(Privacy privacy) { return privacy == Privacy::Private ? 0700 : 0777; }
mode_t file_mode(Privacy privacy) { return privacy == Privacy::Private ? 0600 : 0666; }

Error last_error() { return Error::from_errno(errno); }

// Makes a rename inside the folder durable.
void flush_folder(const fs::path& folder) {
  const Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

std::optional<struct stat> lstat_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

Status copy_file_contents(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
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

Status copy_regular_file(const fs::path& source, const fs::path& target, const struct stat& info) {
  auto to = create_new(target, Privacy::Shared);
  if (!to) return fail(to.error());
  auto from = open(source, O_RDONLY | O_NOFOLLOW);
  if (!from) return fail(from.error());
  Status copied = copy_file_contents(from->get(), to->get());
  if (copied) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    (void)::futimens(to->get(), times);
  }
  if (!to->close() && copied) return fail(last_error());
  return copied;
}

}  // namespace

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

bool taken(const Error& error) {
  const auto* io = error.get_if<error::Io>();
  return io && io->code == std::errc::file_exists;
}

Result<Descriptor> create_new(const fs::path& file, Privacy privacy) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(decide(privacy, file)));
  if (fd < 0) return fail(last_error());
  return Descriptor(fd);
}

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


Status create_folders(const fs::path& folder, Privacy privacy) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(Error::from_errno(ENOTDIR));
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto ok = create_folders(folder.parent_path(), privacy); !ok) return ok;
  }
  // Each level decides for itself: a drive root made on the way to `.pemrik` stays shared.
  if (::mkdir(folder.c_str(), folder_mode(decide(privacy, folder))) == 0) return {};
  if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return fail(last_error());
}

namespace {

// The batch of this thread: one folder on each file system that its writes reached.
struct Batch {
  bool open = false;
  std::vector<std::pair<dev_t, fs::path>> places;
};
thread_local Batch batch;

Status write_file(const fs::path& target, std::string_view bytes, Privacy privacy, bool batched);

}  // namespace

Status write_atomic(const fs::path& target, std::string_view bytes, Privacy privacy) {
  return write_file(target, bytes, privacy, false);
}

Status write_atomic_batched(const fs::path& target, std::string_view bytes, Privacy privacy) {
  return write_file(target, bytes, privacy, true);
}

SyncBatch::SyncBatch() : outer_(!batch.open) { batch.open = true; }

SyncBatch::~SyncBatch() {
  if (!finished_) (void)finish();
}

Status SyncBatch::finish() {
  if (finished_) return {};
  finished_ = true;
  if (!outer_) return {};
  batch.open = false;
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

Status write_file(const fs::path& target, std::string_view bytes, Privacy privacy, bool batched) {
  const bool later = batched && batch.open;
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto ok = create_folders(parent, privacy); !ok) return ok;
  }
  privacy = decide(privacy, target);
  const int pid = static_cast<int>(::getpid());
  std::string temporary;
  int fd = -1;
  for (int tries = 0; tries < kMaxTemporaryTries; ++tries) {
    temporary = fmt::format("{}.{}-{}.tmp", target.native(), pid, next_temporary.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(privacy));
    if (fd >= 0) break;
    if (errno != EEXIST) return fail(last_error());
  }
  if (fd < 0)
    return fail(Error::io(fmt::format("could not find a free temporary name beside {} after {} tries",
                                      error::quote(target.native()), kMaxTemporaryTries)));
  Descriptor file(fd);
  auto discard = [&](Error error) {
    (void)file.close();  // the temporary goes anyway
    ::unlink(temporary.c_str());
    return fail(std::move(error));
  };
  if (auto ok = write_all(file.get(), bytes); !ok) return discard(ok.error());
  if (later) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return discard(last_error());
    const bool known = std::any_of(batch.places.begin(), batch.places.end(),
                                   [&](const auto& place) { return place.first == info.st_dev; });
    if (!known) batch.places.emplace_back(info.st_dev, parent.empty() ? fs::path(".") : parent);
  } else if (::fsync(file.get()) != 0) {
    return discard(last_error());
  }
  if (!file.close()) return discard(last_error());
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(last_error());
  if (!later) flush_folder(parent);
  return {};
}

}  // namespace

Status append(const fs::path& file, std::string_view bytes, Privacy privacy) {
  privacy = decide(privacy, file);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, file_mode(privacy));
  if (fd < 0) return fail(last_error());
  Descriptor handle(fd);
  if (auto ok = write_all(handle.get(), bytes); !ok) return ok;
  if (!handle.close()) return fail(last_error());
  return {};
}

Result<bool> append_existing(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return fail(last_error());
  }
  Descriptor handle(fd);
  if (auto ok = write_all(handle.get(), bytes); !ok) return fail(ok.error());
  if (!handle.close()) return fail(last_error());
  return true;
}

Result<std::string> read_start(const fs::path& file, std::uint64_t limit) {
  auto handle = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!handle) return fail(handle.error());
  return read_up_to(handle->get(), limit);
}

Result<std::string> read_up_to(int fd, std::uint64_t limit) {
  // A regular file is read into a buffer of its own size and one byte more, so the read that
  // meets its end needs no growing; a file that grew meanwhile, or a pipe, doubles the buffer.
  std::uint64_t first = 65'536;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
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

Result<fs::path> write_hidden(const fs::path& folder, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  fs::path hidden;
  Descriptor fd;
  for (int tries = 0; tries < kMaxTemporaryTries && !fd; ++tries) {
    hidden = folder / fmt::format(".pemrik-new-{}-{}.tmp", ::getpid(), counter.fetch_add(1));
    auto made = create_new(hidden, Privacy::Shared);
    if (made) fd = std::move(*made);
    else if (!taken(made.error())) return fail(made.error());
  }
  if (!fd) return fail(Error::from_errno(EEXIST));
  Status written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = fail(last_error());
  if (!fd.close() && written) written = fail(last_error());
  if (!written) {
    ::unlink(hidden.c_str());
    return fail(written.error());
  }
  return hidden;
}

Status put_in_place(const fs::path& temporary, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(last_error());
  // A file system without the no-replace rename: a hard link never replaces either.
  if (::link(temporary.c_str(), target.c_str()) != 0) return fail(last_error());
  ::unlink(temporary.c_str());
  return {};
}

Status write_new_file(const fs::path& target, std::string_view bytes) {
  auto hidden = write_hidden(target.parent_path(), bytes);
  if (!hidden) return fail(hidden.error());
  Status placed = put_in_place(*hidden, target);
  if (!placed) ::unlink(hidden->c_str());
  return placed;
}

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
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
    if (a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino) {
      if (::rename(from.c_str(), to.c_str()) == 0) return {};
      failure = errno;
    }
  }
  return fail(Error::from_errno(failure));
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  const auto info = lstat_of(source);
  if (!info) return fail(last_error());
  if (S_ISREG(info->st_mode)) return copy_regular_file(source, target, *info);
  if (!S_ISDIR(info->st_mode)) return {};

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
  out.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.device = static_cast<std::uint64_t>(info.st_dev);
  return out;
}

}  // namespace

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

std::shared_ptr<const void> StampedFiles::find(const fs::path& file, const std::optional<Stamp>& now) const {
  std::lock_guard guard(state_->lock);
  const auto found = state_->kept.find(file.native());
  if (found == state_->kept.end() || !found->second.settled || found->second.stamp != now) return nullptr;
  return found->second.value;
}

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
  for (;;) {
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(std::move(*fd)));
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(last_error());
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>{};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pemrik_core::files
