#include "pemrik_core/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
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

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  // Closes now and reports a failure of the close itself.
  bool close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

private:
  int fd_;
};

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

// Makes a rename inside the folder durable.
void flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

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
    file.close();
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
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  Descriptor handle(fd);
  // A regular file is read into a buffer of its own size and one byte more, so the read that
  // meets its end needs no growing; a file that grew meanwhile, or a pipe, doubles the buffer.
  std::uint64_t first = 65'536;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
    first = static_cast<std::uint64_t>(info.st_size) + 1;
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

Result<std::optional<Stamp>> stamp(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<Stamp>{};
    return fail(last_error());
  }
  Stamp out;
  out.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.device = static_cast<std::uint64_t>(info.st_dev);
  return std::optional<Stamp>(out);
}

Result<FileLock> FileLock::exclusive(const fs::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int number = errno;
    ::close(fd);
    return fail(Error::from_errno(number));
  }
  return FileLock(fd);
}

Result<std::optional<FileLock>> FileLock::exclusive_within(const fs::path& lock_file,
                                                          std::chrono::milliseconds patience) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_error());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int number = errno;
      ::close(fd);
      return fail(Error::from_errno(number));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::optional<FileLock>{};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace pemrik_core::files
