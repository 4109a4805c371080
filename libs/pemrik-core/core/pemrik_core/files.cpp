#include "pemrik_core/files.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>
#include <thread>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/xattr.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/syscall.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pemrik_core::files {
namespace fs = std::filesystem;
namespace {

Result<std::string> read_from(int fd, std::uint64_t limit, off_t at, const struct stat* known = nullptr);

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

namespace {

// Whether openat2 can be used: cleared once the kernel (before 5.6) or a sandbox refuses it.
std::atomic<bool> openat2_works{true};

// Whether the name in the open folder is a symbolic link itself.
bool link_at(int folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A failure to open a folder: a link in its place fails as a link (ELOOP) however it was met,
// so ENOTDIR is left to mean a file standing where a folder is needed.
Error folder_failure(int folder, const char* name) {
  if (errno == ENOTDIR && link_at(folder, name)) return Error::from_errno(ELOOP);
  return last_error();
}

Result<Descriptor> open_names_at(int base, const std::vector<std::string_view>& names, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (names.empty()) {
    const int fd = ::openat(base, ".", flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW), mode);
    if (fd < 0) return fail(last_error());
    return Descriptor(fd);
  }
  // One name right inside the folder is opened with a plain openat: O_NOFOLLOW refuses a link
  // there just as openat2 would, and nothing else can leave the folder. openat2's scoped walk
  // would also take and drop a reference on the folder itself, which the threads of a search
  // reading one folder's files all contend for.
  if (names.size() > 1 && openat2_works.load(std::memory_order_relaxed)) {
    std::size_t size = 0;
    for (const auto name : names) size += name.size() + 1;
    std::string relative;
    relative.reserve(size);
    for (const auto name : names) {
      if (!relative.empty()) relative += '/';
      relative += name;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0;; ++tries) {
      const long fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return Descriptor(static_cast<int>(fd));
      if (errno == EINTR || (errno == EAGAIN && tries < 8)) continue;
      if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
        openat2_works.store(false, std::memory_order_relaxed);
        break;
      }
      // Links on the way fail with ELOOP; only a last name opened as a folder can be a link
      // that gives ENOTDIR.
      return fail(folder_failure(base, relative.c_str()));
    }
  }
  // One folder at a time, never following a link: a link in a folder's place is not a folder.
  Descriptor held;
  int at = base;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string name(names[i]);
    int fd;
    do fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(folder_failure(at, name.c_str()));
    held = Descriptor(fd);
    at = held.get();
  }
  const std::string last(names.back());
  for (;;) {
    const int fd = ::openat(at, last.c_str(), flags, mode);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EINTR) return fail(folder_failure(at, last.c_str()));
  }
}

}  // namespace

// One name right inside the folder, never following a link there: what `open_names_at` does
// for a single name, without the list and the copy of the name made for it (a search opens
// every file this way).
Result<Descriptor> open_name_at(int base, std::string_view name, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  char last[NAME_MAX + 1];
  if (name.size() > NAME_MAX) return fail(Error::from_errno(ENAMETOOLONG));
  name.copy(last, name.size());
  last[name.size()] = '\0';
  for (;;) {
    const int fd = ::openat(base, last, flags, mode);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EINTR) return fail(folder_failure(base, last));
  }
}

OpenFolder open_folder_at(int folder) {
  Descriptor copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!copy) return OpenFolder();
  DIR* listing = ::fdopendir(copy.get());
  if (!listing) return OpenFolder();
  (void)copy.release();
  ::rewinddir(listing);
  return OpenFolder(listing);
}

void use_openat2_for_tests(bool use) { openat2_works.store(use); }

Result<Descriptor> open_folder_on_its_disk(int folder, const std::string& relative) {
  return open_on_its_disk(folder, relative, O_PATH | O_DIRECTORY);
}

Result<Descriptor> open_on_its_disk(int folder, const std::string& relative, int flags) {
  if (!openat2_works.load(std::memory_order_relaxed)) return fail(Error::from_errno(ENOSYS));
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  for (int tries = 0;; ++tries) {
    const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return Descriptor(static_cast<int>(fd));
    if (errno == EINTR || (errno == EAGAIN && tries < 8)) continue;
    return fail(last_error());
  }
}

Result<Descriptor> open_beneath(int folder, std::string_view relative, int flags, mode_t mode) {
  std::vector<std::string_view> names;
  names.reserve(static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/')) + 1);
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const auto name = relative.substr(start, end - start);
    if (name == "..") return fail(Error::from_errno(EXDEV));
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return open_names_at(folder, names, flags, mode);
}

struct HeldRoot::Held {
  std::string root;
  Descriptor folder;
  // Asked of the descriptor once, by the first open that needs it. A plain lock rather than
  // `std::call_once`: a held root lives for one call, and every first `call_once` ends in a
  // futex wake-up system call whether or not another thread waits.
  mutable std::mutex asking;
  mutable bool stated = false;
  mutable struct stat info {};
  mutable bool info_read = false;
  mutable bool asked_names = false;
  mutable bool exact_names = false;
};

namespace {

thread_local std::shared_ptr<const HeldRoot::Held> held_root;

// Whether the open folder lies on one of the common Linux disks' file systems or tmpfs.
bool common_linux_disk(int folder) {
  struct statfs system {};
  if (::fstatfs(folder, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

// Whether a file system finds a name only as it is spelled: folders of the common Linux
// disks (names of FAT, exFAT, NTFS, HFS and network shares are looked up without regard to
// letter case). Folders made case-insensitive on ext4 or tmpfs are the one exception; the
// access rules compare names folded, so there only the spelling shown differs.
bool exact_names_on(int folder) { return common_linux_disk(folder); }

}  // namespace

bool short_reads_end_files(int folder) { return common_linux_disk(folder); }

HeldRoot::HeldRoot(const fs::path& root) {
  if (held_root && held_root->root == root.native()) return;
  // Only a folder is held (a link there fails the open): a root that is a link is opened
  // through it by each open, as the drive's own root is the folder it leads to.
  Descriptor fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  auto held = std::make_shared<Held>();
  held->root = root.native();
  held->folder = std::move(fd);
  previous_ = std::move(held_root);
  held_root = std::move(held);
  held_ = true;
}

HeldRoot::~HeldRoot() {
  if (held_) held_root = std::move(previous_);
}

std::shared_ptr<const HeldRoot::Held> HeldRoot::current() { return held_root; }

int HeldRoot::descriptor_of(const fs::path& root) {
  return held_root && held_root->root == root.native() ? held_root->folder.get() : -1;
}

const struct stat* HeldRoot::metadata_of(const fs::path& root) {
  if (!held_root || held_root->root != root.native()) return nullptr;
  const Held& held = *held_root;
  std::lock_guard guard(held.asking);
  if (!held.stated) {
    held.info_read = ::fstat(held.folder.get(), &held.info) == 0;
    held.stated = true;
  }
  return held.info_read ? &held.info : nullptr;
}

bool HeldRoot::exact_names(const fs::path& root) {
  if (!held_root || held_root->root != root.native()) return false;
  const Held& held = *held_root;
  std::lock_guard guard(held.asking);
  if (!held.asked_names) {
    held.exact_names = exact_names_on(held.folder.get());
    held.asked_names = true;
  }
  return held.exact_names;
}

HeldRoot::Share::Share(std::shared_ptr<const Held> held) : previous_(std::move(held_root)) {
  held_root = std::move(held);
}

HeldRoot::Share::~Share() { held_root = std::move(previous_); }

namespace {

thread_local const HeldFolder* held_folder = nullptr;

}  // namespace

HeldFolder::HeldFolder(const fs::path& root, std::string_view folder, const Descriptor* descriptor,
                       bool short_reads_end)
    : root_(root), folder_(folder), descriptor_(descriptor), short_reads_end_(short_reads_end),
      previous_(held_folder) {
  held_folder = this;
}

HeldFolder::~HeldFolder() { held_folder = previous_; }

std::string_view HeldFolder::name_of(const fs::path& root, const fs::path& file) const {
  if (!descriptor_ || !*descriptor_) return {};
  const std::string& whole = file.native();
  if (whole.size() <= folder_.size() + 1 || !whole.starts_with(folder_) || whole[folder_.size()] != '/' ||
      whole.find('/', folder_.size() + 1) != std::string::npos || root_.native() != root.native())
    return {};
  const std::string_view name = std::string_view(whole).substr(folder_.size() + 1);
  return name == "." || name == ".." ? std::string_view{} : name;
}

bool HeldFolder::ends_short(const fs::path& root, const fs::path& file) {
  const HeldFolder* held = held_folder;
  return held && held->short_reads_end_ && !held->name_of(root, file).empty();
}

Result<Descriptor> open_beneath(const fs::path& root, const fs::path& file, int flags, mode_t mode) {
  if (const HeldFolder* held = held_folder; held)
    if (const std::string_view name = held->name_of(root, file); !name.empty())
      return open_name_at(held->descriptor_->get(), name, flags, mode);
  // The root itself may be reached through links (it is the folder the owner chose); below it
  // nothing is followed.
  Descriptor own;
  int base = HeldRoot::descriptor_of(root);
  if (base < 0) {
    base = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return fail(last_error());
    own = Descriptor(base);
  }
  const std::string& whole = file.native();
  std::string_view inside = whole;
  if (file.is_absolute()) {
    const std::string& top = root.native();
    const std::string_view prefix = std::string_view(top).substr(0, top.find_last_not_of('/') + 1);
    if (!inside.starts_with(prefix) || (inside.size() > prefix.size() && inside[prefix.size()] != '/'))
      return fail(Error::from_errno(EXDEV));
    inside.remove_prefix(prefix.size());
  }
  return open_beneath(base, inside, flags, mode);
}

Result<Descriptor> make_folders_beneath(const fs::path& root, const fs::path& folder, Privacy privacy) {
  auto at = open_beneath(root, fs::path(), O_RDONLY | O_DIRECTORY);
  if (!at) return at;
  const fs::path inside = folder.is_absolute() ? folder.lexically_relative(root) : folder;
  if (!inside.empty() && *inside.begin() == "..") return fail(Error::from_errno(EXDEV));
  // Usually every folder is there already: one open below the root, refusing links as the
  // walk does, finds it. Anything else goes the walk's way.
  if (!inside.empty()) {
    if (auto there = open_beneath(at->get(), inside.string(), O_RDONLY | O_DIRECTORY)) return there;
  }
  fs::path reached = root;
  for (const auto& piece : inside) {
    const std::string name = piece.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return fail(Error::from_errno(EXDEV));
    reached /= name;
    if (::mkdirat(at->get(), name.c_str(), folder_mode(decide(privacy, reached))) != 0 && errno != EEXIST)
      return fail(last_error());
    // A link made in the folder's place meanwhile is not followed: the open fails.
    auto next = open_beneath(at->get(), name, O_RDONLY | O_DIRECTORY);
    if (!next) return next;
    at = std::move(next);
  }
  return at;
}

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

namespace {

bool missing(const Error& error) {
  const auto* io = error.get_if<error::Io>();
  return io && (io->code == std::errc::no_such_file_or_directory);
}

// Removes the entry `name` of the open folder and, for a folder, all below it; links are
// removed as entries, never followed.
Status remove_entry_at(int folder, const char* name) {
  if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR && errno != EPERM) return fail(last_error());
  Descriptor inner(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inner) return errno == ENOENT ? Status{} : fail(last_error());
  std::vector<std::string> names;
  {
    auto listing = open_folder_at(inner.get());
    if (!listing) return fail(last_error());
    while (const dirent* entry = ::readdir(listing.get())) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
  }
  for (const auto& entry_name : names)
    if (auto gone = remove_entry_at(inner.get(), entry_name.c_str()); !gone) return gone;
  if (::unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  return fail(last_error());
}

}  // namespace

Status remove_tree_beneath(const fs::path& root, const fs::path& item) {
  const fs::path name = item.filename();
  if (name.empty() || name == "." || name == "..") return fail(Error::from_errno(EINVAL));
  auto at = open_beneath(root, item.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!at) return missing(at.error()) ? Status{} : fail(at.error());
  return remove_entry_at(at->get(), name.c_str());
}

Status rename_beneath(const fs::path& root, const fs::path& from, const fs::path& to) {
  auto source = open_beneath(root, from.parent_path(), O_PATH | O_DIRECTORY);
  if (!source) return fail(source.error());
  auto target = make_folders_beneath(root, to.parent_path());
  if (!target) return fail(target.error());
  if (::renameat(source->get(), from.filename().c_str(), target->get(), to.filename().c_str()) != 0)
    return fail(last_error());
  return {};
}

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

Status put_in_place_at(int folder, const std::string& hidden, const std::string& name) {
  if (::renameat2(folder, hidden.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(last_error());
  if (::linkat(folder, hidden.c_str(), folder, name.c_str(), 0) != 0) return fail(last_error());
  ::unlinkat(folder, hidden.c_str(), 0);
  return {};
}

Result<std::string> read_start_beneath(const fs::path& root, const fs::path& file, std::uint64_t limit) {
  auto handle = open_beneath(root, file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!handle) return fail(handle.error());
  struct stat info {};
  if (::fstat(handle->get(), &info) != 0) return read_opened(handle->get(), limit);
  if (S_ISDIR(info.st_mode)) return fail(Error::from_errno(EISDIR));
  return read_from(handle->get(), limit, 0, &info);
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

// What a batch lets a write leave for its end: nothing, the folder's flush, or both flushes;
// `Never` is no flush at all.
enum class Later { Nothing, Folder, Both, Never };

Status write_file(const fs::path& target, std::string_view bytes, Privacy privacy, Later batched,
                  const std::function<Error(const Error&)>& renamed);
Status write_in(int folder, const fs::path& parent, const std::string& name, const Fill& fill, Privacy privacy,
                Later batched, const Placing* placing, bool hidden,
                const std::function<Error(const Error&)>& renamed);
Fill filling(std::string_view bytes);
Later later_of(Flush flush);
Result<std::pair<std::string, Descriptor>> open_temporary(int folder, const fs::path& parent, const std::string& name,
                                                          Privacy privacy, bool hidden);
Status note_place(int fd, const fs::path& parent);

}  // namespace

Status write_atomic(const fs::path& target, std::string_view bytes, Privacy privacy,
                    const std::function<Error(const Error&)>& renamed) {
  return write_file(target, bytes, privacy, Later::Nothing, renamed);
}

Status write_atomic_batched(const fs::path& target, std::string_view bytes, Privacy privacy) {
  return write_file(target, bytes, privacy, Later::Both, {});
}

Status write_atomic_renamed_later(const fs::path& target, std::string_view bytes, Privacy privacy) {
  return write_file(target, bytes, privacy, Later::Folder, {});
}

namespace {

// The hidden files that writes killed midway left in a folder are cleared the first time this
// process writes into it; later writes there go straight on. The folders are known by device,
// inode and birth time (a new folder may get the inode of one removed), and forgotten all at
// once when there are many.
void clear_stale_once(int folder) {
  static std::mutex lock;
  static std::set<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::uint32_t>> cleared;
  struct statx info {};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0) return;
  const std::uint64_t device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  {
    std::lock_guard guard(lock);
    if (cleared.size() >= 4096) cleared.clear();
    if (!cleared.emplace(device, info.stx_ino, born ? info.stx_btime.tv_sec : 0, born ? info.stx_btime.tv_nsec : 0).second)
      return;
  }
  remove_stale_hidden_at(folder);
}

}  // namespace

Status write_beneath(const fs::path& root, const fs::path& target, const Fill& fill, const Placing& placing) {
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return fail(Error::from_errno(EISDIR));
  auto folder = make_folders_beneath(root, target.parent_path(), placing.privacy);
  if (!folder) return fail(folder.error());
  clear_stale_once(folder->get());
  const fs::path whole = target.is_absolute() ? target : root / target;
  return write_in(folder->get(), whole.parent_path(), name.string(), fill, decide(placing.privacy, whole),
                  later_of(placing.flush), &placing, true, {});
}

Status write_beneath(const fs::path& root, const fs::path& target, std::string_view bytes, const Placing& placing) {
  return write_beneath(root, target, filling(bytes), placing);
}

StagedWrites::StagedWrites(StagedWrites&& other) noexcept : staged_(std::exchange(other.staged_, {})) {}

StagedWrites& StagedWrites::operator=(StagedWrites&& other) noexcept {
  if (this != &other) {
    (void)commit();
    staged_ = std::exchange(other.staged_, {});
  }
  return *this;
}

StagedWrites::~StagedWrites() { (void)commit(); }

Status StagedWrites::write(const fs::path& root, const fs::path& target, std::string_view bytes, Privacy privacy) {
  if (!batch.open) return write_beneath(root, target, bytes, {.privacy = privacy, .flush = Flush::RenamedLater});
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return fail(Error::from_errno(EISDIR));
  auto folder = make_folders_beneath(root, target.parent_path(), privacy);
  if (!folder) return fail(folder.error());
  clear_stale_once(folder->get());
  const fs::path whole = target.is_absolute() ? target : root / target;
  auto made = open_temporary(folder->get(), whole.parent_path(), name.string(), decide(privacy, whole), true);
  if (!made) return fail(made.error());
  auto& [temporary, file] = *made;
  auto written = write_all(file.get(), bytes);
  if (written) written = note_place(file.get(), whole.parent_path());
  if (written && !file.close()) written = fail(last_error());
  if (!written) {
    (void)file.close();
    ::unlinkat(folder->get(), temporary.c_str(), 0);
    return written;
  }
  auto [place, fresh] = staged_.try_emplace(whole);
  if (!fresh) ::unlinkat(place->second.folder.get(), place->second.temporary.c_str(), 0);  // never named
  place->second = Staged{std::move(*folder), std::move(temporary), name.string()};
  return {};
}

std::optional<fs::path> StagedWrites::stand_in(const fs::path& target) const {
  const auto it = staged_.find(target);
  if (it == staged_.end()) return std::nullopt;
  return target.parent_path() / it->second.temporary;
}

Status StagedWrites::commit() {
  if (staged_.empty()) return {};
  auto staged = std::exchange(staged_, {});
  Status result;
  // One flush of each file system brings every staged content to stable storage before any
  // takes its name; the names are given through the folders held open since the write, so a
  // folder swapped for a link meanwhile is not followed.
  std::vector<dev_t> flushed;
  for (const auto& [target, entry] : staged) {
    struct stat info {};
    if (::fstat(entry.folder.get(), &info) != 0) continue;
    if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) continue;
    flushed.push_back(info.st_dev);
    if (::syncfs(entry.folder.get()) != 0 && result) result = fail(last_error());
  }
  const bool flushed_all = result.has_value();
  for (const auto& [target, entry] : staged) {
    const int folder = entry.folder.get();
    if (flushed_all && ::renameat(folder, entry.temporary.c_str(), folder, entry.name.c_str()) == 0) {
      // The folder's flush, which makes the name last, waits for the batch's end.
      if (!batch.open) ::fsync(folder);
      continue;
    }
    if (flushed_all && result) result = fail(last_error());
    ::unlinkat(folder, entry.temporary.c_str(), 0);
  }
  return result;
}

Status flush_file_system(const fs::path& folder) {
  const Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle) return fail(last_error());
  if (::syncfs(handle.get()) != 0) return fail(last_error());
  return {};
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

// A new file in the open folder `folder` under a free temporary name, open for writing: a hidden
// `.pemrik-new-` name (cleared when stale) when `hidden`, otherwise `{name}.{pid}-{n}.tmp`.
Result<std::pair<std::string, Descriptor>> open_temporary(int folder, const fs::path& parent, const std::string& name,
                                                          Privacy privacy, bool hidden) {
  const int pid = static_cast<int>(::getpid());
  std::string temporary;
  int fd = -1;
  for (int tries = 0; tries < kMaxTemporaryTries; ++tries) {
    const auto n = next_temporary.fetch_add(1);
    temporary = hidden ? fmt::format(".pemrik-new-{}-{}.tmp", pid, n) : fmt::format("{}.{}-{}.tmp", name, pid, n);
    fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode(privacy));
    if (fd >= 0) break;
    if (errno != EEXIST && errno != EINTR) return fail(last_error());
  }
  if (fd < 0)
    return fail(Error::io(fmt::format("could not find a free temporary name beside {} after {} tries",
                                      error::quote((parent / name).native()), kMaxTemporaryTries)));
  return std::pair<std::string, Descriptor>(std::move(temporary), Descriptor(fd));
}

// Notes the file system of an open file among those the batch flushes at its end.
Status note_place(int fd, const fs::path& parent) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_error());
  const bool known = std::any_of(batch.places.begin(), batch.places.end(),
                                 [&](const auto& place) { return place.first == info.st_dev; });
  if (!known) batch.places.emplace_back(info.st_dev, parent.empty() ? fs::path(".") : parent);
  return {};
}

// Writes a new file named `name` in the open folder `folder` (at `parent`, which the batch
// flushes): filled, marked and flushed under a temporary name in the same folder, then renamed
// over the name relative to the same descriptor.
Status write_in(int folder, const fs::path& parent, const std::string& name, const Fill& fill, Privacy privacy,
                Later batched, const Placing* placing, bool hidden,
                const std::function<Error(const Error&)>& renamed) {
  const Later later = batched == Later::Never ? Later::Never : batch.open ? batched : Later::Nothing;
  auto made = open_temporary(folder, parent, name, privacy, hidden);
  if (!made) return fail(made.error());
  auto& [temporary, file] = *made;
  auto discard = [&](Error error) {
    (void)file.close();  // the temporary goes anyway
    ::unlinkat(folder, temporary.c_str(), 0);
    return fail(std::move(error));
  };
  if (auto ok = fill(file.get()); !ok) return discard(ok.error());
  if (placing && placing->mark) placing->mark(file.get());
  if (placing && placing->modified) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, *placing->modified};
    (void)::futimens(file.get(), times);  // where the time cannot be set the file keeps the time of writing
  }
  if (later == Later::Folder || later == Later::Both) {
    if (auto noted = note_place(file.get(), parent); !noted) return discard(noted.error());
  }
  // A copy flushed at the batch's end starts on its way to the disk now, so that flush finds
  // little left to wait for.
  if (later == Later::Both) (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if ((later == Later::Nothing || later == Later::Folder) && ::fsync(file.get()) != 0) return discard(last_error());
  if (!file.close()) return discard(last_error());
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
    return discard(renamed ? renamed(last_error()) : last_error());
  if (later == Later::Nothing) ::fsync(folder);
  return {};
}

Fill filling(std::string_view bytes) {
  return [bytes](int fd) { return write_all(fd, bytes); };
}

Status write_file(const fs::path& target, std::string_view bytes, Privacy privacy, Later batched,
                  const std::function<Error(const Error&)>& renamed) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto ok = create_folders(parent, privacy); !ok) return ok;
  }
  const Descriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(last_error());
  return write_in(folder.get(), parent, target.filename().string(), filling(bytes), decide(privacy, target), batched,
                  nullptr, false, renamed);
}

Later later_of(Flush flush) {
  switch (flush) {
    case Flush::Batched: return Later::Both;
    case Flush::RenamedLater: return Later::Folder;
    case Flush::Never: return Later::Never;
    case Flush::Now: break;
  }
  return Later::Nothing;
}

// Appends whole lines through an append-mode descriptor open for reading too (to see the
// last byte). A line torn by an earlier writer that died is ended first, so this entry
// starts on a line of its own; a write that fails part-way is cut back to where it began.
// Where this process's last whole-line append left a file: while the file still ends there,
// it ends with that append's newline, and the next append need not read its last byte.
struct LastAppend {
  std::mutex lock;
  dev_t device = 0;
  ino_t inode = 0;
  off_t end = -1;
};
LastAppend last_append;

Status append_lines(int fd, std::string_view bytes) {
  // Appenders take turns on the file itself: a line another is writing right now is not
  // mistaken for a torn one (the file's size grows a page at a time during a write).
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) break;
  std::string ended;
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  const bool ends_whole = [&] {
    std::lock_guard guard(last_append.lock);
    return stated && last_append.end == info.st_size && last_append.inode == info.st_ino &&
           last_append.device == info.st_dev;
  }();
  if (stated && info.st_size > 0 && !ends_whole) {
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
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (done > 0 && end >= static_cast<off_t>(done) && ::fstat(fd, &info) == 0 && info.st_size == end)
      (void)::ftruncate(fd, end - static_cast<off_t>(done));
    std::lock_guard guard(last_append.lock);
    last_append.end = -1;
    return fail(failure);
  }
  std::lock_guard guard(last_append.lock);
  if (stated && !bytes.empty() && bytes.back() == '\n') {
    last_append.device = info.st_dev;
    last_append.inode = info.st_ino;
    last_append.end = info.st_size + static_cast<off_t>(bytes.size());
  } else {
    last_append.end = -1;
  }
  return {};
}

}  // namespace

Status append(const fs::path& file, std::string_view bytes, Privacy privacy) {
  privacy = decide(privacy, file);
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, file_mode(privacy));
  if (fd < 0) return fail(last_error());
  Descriptor handle(fd);
  if (auto ok = append_lines(handle.get(), bytes); !ok) return ok;
  if (!handle.close()) return fail(last_error());
  return {};
}

Status append_beneath(const fs::path& root, const fs::path& file, std::string_view bytes, Privacy privacy) {
  const fs::path whole = file.is_absolute() ? file : root / file;
  auto handle = open_beneath(root, file, O_RDWR | O_APPEND | O_CREAT, file_mode(decide(privacy, whole)));
  if (!handle) return fail(handle.error());
  if (auto ok = append_lines(handle->get(), bytes); !ok) return ok;
  if (!handle->close()) return fail(last_error());
  return {};
}

Status append_to(int fd, std::string_view bytes) { return append_lines(fd, bytes); }

Result<bool> append_existing(const fs::path& file, std::string_view bytes) {
  return append_existing_at(AT_FDCWD, file.c_str(), bytes);
}

Result<bool> append_existing_at(int folder, const char* file, std::string_view bytes) {
  const int fd = ::openat(folder, file, O_RDWR | O_APPEND | O_CLOEXEC);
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
  return read_opened(handle->get(), limit);
}

Result<Descriptor> open_without_links(const std::filesystem::path& file) {
  if (!file.is_absolute()) return fail(Error::from_errno(EINVAL));
  Descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) return fail(Error::from_errno(errno));
  const std::filesystem::path relative = file.relative_path();
  auto part = relative.begin();
  if (part == relative.end()) return fail(Error::from_errno(EISDIR));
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

namespace {

// `at`: where the file stands, or -1 to ask; `known`: what fstat said of it, or null to ask.
Result<std::string> read_from(int fd, std::uint64_t limit, off_t at, const struct stat* known) {
  // A regular file is read into a buffer of its own size and one byte more, so the read that
  // meets its end needs no growing; a file that grew meanwhile, or a pipe, doubles the buffer.
  // A read that stops short at the very size the file had is at its end: no further read
  // is needed to find out (a file system that returns short reads elsewhere is read on).
  std::uint64_t first = 65'536;
  std::optional<std::uint64_t> size;
  struct stat info {};
  if (known) info = *known;
  if ((known || ::fstat(fd, &info) == 0) && S_ISREG(info.st_mode) && info.st_size >= 0) {
    if (at < 0) at = ::lseek(fd, 0, SEEK_CUR);
    size = static_cast<std::uint64_t>(info.st_size - std::min<off_t>(std::max<off_t>(at, 0), info.st_size));
    first = *size + 1;
  }
  std::string out;
  out.resize(static_cast<std::size_t>(std::min(limit, first)));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == out.size())
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.size() * 2, 65'536))));
    const std::size_t asked = out.size() - filled;
    const ssize_t got = ::read(fd, out.data() + filled, asked);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_error());
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (size && static_cast<std::size_t>(got) < asked && filled == *size) break;
  }
  out.resize(filled);
  return out;
}

}  // namespace

Result<std::string> read_up_to(int fd, std::uint64_t limit) { return read_from(fd, limit, -1); }

Result<std::string> read_opened(int fd, std::uint64_t limit) { return read_from(fd, limit, 0); }

Result<std::string> read_opened(int fd, std::uint64_t limit, const struct stat& known) {
  return read_from(fd, limit, 0, &known);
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

namespace {

// The number of the process that wrote a temporary file, read from its name: the hidden
// ".pemrik-new-{pid}-{n}.tmp" of `write_beneath`, or with `siblings` also the
// "{name}.{pid}-{n}.tmp" of `write_atomic`; absent for any other name.
std::optional<pid_t> temporary_writer(std::string_view name, bool siblings) {
  const bool hidden = name.starts_with(".pemrik-new-");
  if ((!hidden && !siblings) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 18 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos || !digits(name.substr(dash + 1))) return std::nullopt;
  name = name.substr(0, dash);
  const auto start = hidden ? std::string_view(".pemrik-new-").size() : name.rfind('.') + 1;
  if (!hidden && (start == 0 || start == 1)) return std::nullopt;  // no dot, or nothing before it
  const auto pid = name.substr(start);
  if (!digits(pid)) return std::nullopt;
  return static_cast<pid_t>(std::stoll(std::string(pid)));
}

// Removes the temporary files of writes that did not finish from the open folder: those whose
// process is gone, and those older than `kStaleHidden` (their number may be another's now).
// This process's own are left to it.
void remove_abandoned_at(int folder, bool siblings) {
  Descriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) return;
  DIR* listing = ::fdopendir(listed.get());
  if (!listing) return;
  (void)listed.release();
  const auto now = std::chrono::system_clock::now();
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(listing)) {
    const auto writer = temporary_writer(entry->d_name, siblings);
    if (!writer) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    // This process's own are writes still running (one that fails removes its file), whose
    // time may already be set to an old one of the content's.
    if (*writer == self) continue;
    const bool gone = *writer > 0 && ::kill(*writer, 0) != 0 && errno == ESRCH;
    if (gone || now - changed > kStaleHidden) (void)::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

void remove_stale_hidden_at(int folder) { remove_abandoned_at(folder, false); }

void remove_abandoned_temporaries(const fs::path& root, const std::function<bool(const fs::path&)>& siblings) {
  struct Open {
    Descriptor folder;
    fs::path relative;
  };
  std::vector<Open> waiting;
  Descriptor top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return;
  waiting.push_back({std::move(top), fs::path()});
  while (!waiting.empty()) {
    Open at = std::move(waiting.back());
    waiting.pop_back();
    remove_abandoned_at(at.folder.get(), siblings && siblings(at.relative));
    auto listing = open_folder_at(at.folder.get());
    if (!listing) continue;
    while (const dirent* entry = ::readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
      // Opened without following a link, so the walk stays below the root.
      Descriptor inner(::openat(at.folder.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner) waiting.push_back({std::move(inner), at.relative / std::string(name)});
    }
  }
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

Stamp stamp_of(const struct stat& info) {
  Stamp out;
  out.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.device = static_cast<std::uint64_t>(info.st_dev);
  return out;
}

Result<std::optional<Stamp>> stamp_at(int folder, const char* path) {
  struct stat info {};
  if (::fstatat(folder, path, &info, 0) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<Stamp>{};
    return fail(last_error());
  }
  return std::optional<Stamp>(stamp_of(info));
}

Result<std::optional<Stamp>> stamp(const fs::path& file) { return stamp_at(AT_FDCWD, file.c_str()); }

Stamp stamp_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Stamp{};
  return stamp_of(info);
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

namespace {

Result<Descriptor> open_lock(const fs::path* root, const fs::path& lock_file) {
  if (root) return open_beneath(*root, lock_file, O_RDWR | O_CREAT, 0600);
  return open(lock_file, O_RDWR | O_CREAT, 0600);
}

}  // namespace

Result<FileLock> FileLock::exclusive(const fs::path& lock_file) {
  auto fd = open(lock_file, O_RDWR | O_CREAT, 0600);
  if (!fd) return fail(fd.error());
  while (::flock(fd->get(), LOCK_EX) != 0)
    if (errno != EINTR) return fail(last_error());
  return FileLock(std::move(*fd));
}

Result<FileLock> FileLock::exclusive(const fs::path& root, const fs::path& lock_file) {
  auto fd = open_lock(&root, lock_file);
  if (!fd) return fail(fd.error());
  while (::flock(fd->get(), LOCK_EX) != 0)
    if (errno != EINTR) return fail(last_error());
  return FileLock(std::move(*fd));
}

Result<std::optional<FileLock>> FileLock::exclusive_within(const fs::path& lock_file,
                                                          std::chrono::milliseconds patience) {
  auto fd = open_lock(nullptr, lock_file);
  if (!fd) return fail(fd.error());
  return wait_for(std::move(*fd), patience);
}

Result<std::optional<FileLock>> FileLock::exclusive_within(const fs::path& root, const fs::path& lock_file,
                                                          std::chrono::milliseconds patience) {
  auto fd = open_lock(&root, lock_file);
  if (!fd) return fail(fd.error());
  return wait_for(std::move(*fd), patience);
}

Result<std::optional<FileLock>> FileLock::wait_for(Descriptor fd, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // Most holders keep the lock for a rename or two: the first looks come soon after, and the
  // wait between them grows to 5 ms for a long holder.
  std::chrono::microseconds pause{100};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(std::move(fd)));
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(last_error());
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>{};
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
}

std::string quarantine_value(std::int64_t now_seconds) {
  return fmt::format("0081;{:x};Pemrik;", now_seconds < 0 ? 0 : now_seconds);
}

namespace {

std::string quarantine_now() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return quarantine_value(now);
}

// File systems without user attributes (and links, which cannot carry them) are skipped.
Status quarantine_outcome(int result) {
  if (result == 0 || errno == ENOTSUP || errno == EPERM) return {};
  return fail(Error::from_errno(errno));
}

}  // namespace

Status quarantine(const fs::path& file) {
  const auto value = quarantine_now();
  return quarantine_outcome(::lsetxattr(file.c_str(), kQuarantineAttribute, value.data(), value.size(), 0));
}

Status quarantine(int fd) {
  const auto value = quarantine_now();
  return quarantine_outcome(::fsetxattr(fd, kQuarantineAttribute, value.data(), value.size(), 0));
}

}  // namespace pemrik_core::files
