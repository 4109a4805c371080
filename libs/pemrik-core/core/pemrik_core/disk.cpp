#include "pemrik_core/disk.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace pemrik_core::disk {
namespace fs = std::filesystem;
namespace {

Metadata metadata_from(const struct stat& info) {
  Metadata out;
  if (S_ISDIR(info.st_mode)) out.type = Metadata::Type::Folder;
  else if (S_ISREG(info.st_mode)) out.type = Metadata::Type::File;
  else if (S_ISLNK(info.st_mode)) out.type = Metadata::Type::Link;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.modified_seconds = info.st_mtim.tv_sec;
  out.modified_nanos = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
  out.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.device = static_cast<std::uint64_t>(info.st_dev);
  out.links = static_cast<std::uint64_t>(info.st_nlink);
  return out;
}

// The names of an open folder ("." and ".." left out) sorted by their bytes; none when the
// folder did not open.
std::vector<std::string> names_in(const files::OpenFolder& dir) {
  std::vector<std::string> names;
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> sorted_names(const fs::path& folder) { return names_in(files::open_folder(folder)); }

std::optional<VPath> entry_path(const VPath& folder, std::string_view name) { return vpath::join_listed(folder, name); }

std::optional<Metadata> Metadata::of(const fs::path& path, bool follow_links) {
  struct stat info {};
  const int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return metadata_from(info);
}

Metadata Metadata::from(const struct stat& info) { return metadata_from(info); }

std::optional<Metadata> Metadata::in(int folder, const char* name) {
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return metadata_from(info);
}

namespace {

// How long a folder must have been left alone before its listing is kept, how many listings
// are kept at most, and the most entries of one kept listing (a huge folder is read anew).
constexpr std::int64_t kFolderQuietNs = 1'000'000'000;
constexpr std::size_t kKeptListings = 256;
constexpr std::size_t kKeptEntries = 4096;

struct KeptListing {
  std::string folder;
  std::int64_t changed_ns;
  std::uint64_t inode;
  std::uint64_t device;
  FolderEntries entries;
};

std::mutex kept_listings_lock;
std::vector<KeptListing>& kept_listings() {
  static std::vector<KeptListing> kept;
  return kept;
}

std::int64_t wall_clock_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The entry that the requested name stands for among a folder's entries.
std::optional<std::string> listed_among(const std::vector<FolderEntry>& entries, std::string_view name) {
  // The exact name wins wherever it is listed, so one pass of byte comparisons looks for it
  // first; only a name that is not there exactly is folded against every entry.
  for (const auto& entry : entries)
    if (entry.name == name) return entry.name;
  const std::string wanted = vpath::fold(name);
  for (const auto& entry : entries) {
    if (!unicode::is_valid_utf8(entry.name)) continue;
    if (vpath::fold(entry.name) == wanted) return entry.name;
  }
  return std::nullopt;
}

}  // namespace

FolderEntries folder_entries(const fs::path& folder, const Metadata& seen) {
  return folder_entries(folder.native(), seen);
}

FolderEntries folder_entries(const std::string& folder, const Metadata& seen) {
  const bool keepable = seen.is_folder();
  if (keepable) {
    std::lock_guard guard(kept_listings_lock);
    for (const auto& kept : kept_listings())
      if (kept.folder == folder && kept.changed_ns == seen.changed_ns && kept.inode == seen.inode &&
          kept.device == seen.device)
        return kept.entries;
  }
  const std::int64_t started = wall_clock_ns();
  // The folder opened must be the one whose metadata was seen: a folder swapped for a link
  // (or another folder) since is not listed.
  files::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return nullptr;
  struct stat opened {};
  if (keepable && (::fstat(fd.get(), &opened) != 0 || static_cast<std::uint64_t>(opened.st_ino) != seen.inode ||
                   static_cast<std::uint64_t>(opened.st_dev) != seen.device)) {
    (void)fd.close();
    errno = ENOENT;
    return nullptr;
  }
  const files::OpenFolder dir(::fdopendir(fd.get()));
  if (!dir) return nullptr;
  (void)fd.release();  // the listing's now
  auto entries = std::make_shared<std::vector<FolderEntry>>();
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      const int number = errno;
      if (number == 0) break;
      errno = number;
      return nullptr;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries->push_back(FolderEntry{std::string(name), entry->d_type});
  }
  FolderEntries shared = std::move(entries);
  // A change in the same clock tick as `seen` could keep its change time: only a folder quiet
  // since well before this reading is kept.
  if (keepable && shared->size() <= kKeptEntries && seen.changed_ns + kFolderQuietNs < started) {
    std::lock_guard guard(kept_listings_lock);
    auto& kept = kept_listings();
    std::erase_if(kept, [&](const KeptListing& listing) { return listing.folder == folder; });
    if (kept.size() >= kKeptListings) kept.erase(kept.begin());
    kept.push_back(KeptListing{folder, seen.changed_ns, seen.inode, seen.device, shared});
  }
  return shared;
}

std::optional<std::string> listed_name(const fs::path& folder, std::string_view name) {
  const auto seen = Metadata::of(folder, true);
  if (!seen) return std::nullopt;
  const auto entries = folder_entries(folder, *seen);
  if (!entries) return std::nullopt;
  return listed_among(*entries, name);
}

std::optional<Resolved> resolve_with_metadata(const Root& root, const VPath& path) {
  VPath out;
  // Each folder on the way is opened from the one above it without following a link, and
  // each step's metadata is read from that descriptor: what is checked is what was opened.
  // The folders are only looked through, so they are opened as paths, not for reading (the
  // root itself may be reached through links: it is the folder the owner chose).
  // A root held for the call is not opened again.
  int at = files::HeldRoot::descriptor_of(root.path());
  files::Descriptor own;
  if (at < 0) {
    own = files::Descriptor(::open(root.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    at = own.get();
  }
  std::optional<Metadata> here;
  struct stat info {};
  const auto& names = path.names();
  if (files::HeldRoot::descriptor_of(root.path()) >= 0) {
    // On a disk that finds names only as spelled, a path whose folders open as asked is the
    // path their listings give (the exact name wins there): the folders on the way are
    // opened in one step, not one by one with a listing each. Anything else, a name spelled
    // otherwise on disk or a mount on the way, goes the way below.
    if (names.size() >= 2 && files::HeldRoot::exact_names(root.path())) {
      std::string folders;
      std::size_t size = 0;
      for (std::size_t i = 0; i + 1 < names.size(); ++i) size += names[i].size() + 1;
      folders.reserve(size);
      for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0) folders += '/';
        folders += names[i];
      }
      if (auto folder = files::open_folder_on_its_disk(at, folders)) {
        if (auto last = Metadata::in(folder->get(), names.back().c_str());
            last && (last->is_folder() || last->is_file()))
          return Resolved{path, std::move(last)};
      }
    }
    if (const struct stat* held = files::HeldRoot::metadata_of(root.path())) here = metadata_from(*held);
  } else if (at >= 0 && ::fstat(at, &info) == 0) {
    here = metadata_from(info);
  }
  // The folder's path on disk, as text: each name is put after a separator where appending it
  // to the path would put one.
  std::string real = root.path().native();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!here || !here->is_folder()) return std::nullopt;
    const auto entries = folder_entries(real, *here);
    if (!entries) return std::nullopt;
    auto listed = listed_among(*entries, names[i]);
    if (!listed) return std::nullopt;
    auto joined = vpath::join(out, *listed);
    if (!joined) return std::nullopt;
    out = std::move(*joined);
    if (!real.empty() && real.back() != '/') real += '/';
    real += *listed;
    if (i + 1 < names.size()) {
      // A folder on the way: anything else there (a file, a link) fails the open.
      auto next = files::open_beneath(at, *listed, O_PATH | O_DIRECTORY);
      if (!next || ::fstat(next->get(), &info) != 0) return std::nullopt;
      here = metadata_from(info);
      own = std::move(*next);
      at = own.get();
      continue;
    }
    here = Metadata::in(at, listed->c_str());
    if (!here || (!here->is_folder() && !here->is_file())) return std::nullopt;
  }
  return Resolved{std::move(out), std::move(here)};
}

std::optional<VPath> resolve(const Root& root, const VPath& path) {
  auto resolved = resolve_with_metadata(root, path);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

std::optional<OpenedFile> open_file_as_spelled(const Root& root, const VPath& path) {
  const auto& names = path.names();
  const int at = files::HeldRoot::descriptor_of(root.path());
  if (at < 0 || names.size() < 2 || !files::HeldRoot::exact_names(root.path())) return std::nullopt;
  std::string relative;
  for (const auto& name : names) {
    if (!relative.empty()) relative += '/';
    relative += name;
  }
  auto opened = files::open_on_its_disk(at, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return std::nullopt;
  struct stat info {};
  if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return OpenedFile{std::move(*opened), info, metadata_from(info)};
}

Result<std::string> read_start(const OpenedFile& file, std::uint64_t limit) {
  return files::read_opened(file.fd.get(), limit, file.info);
}

Error not_found(const VPath& path) { return error::NotFound{path.str()}; }

bool inside(const Root& root, const fs::path& file) {
  const std::string& top = root.path().native();
  const std::string_view prefix = std::string_view(top).substr(0, top.find_last_not_of('/') + 1);
  const std::string& whole = file.native();
  return !prefix.empty() && whole.starts_with(prefix) && (whole.size() == prefix.size() || whole[prefix.size()] == '/');
}

Result<files::Descriptor> open(const Root& root, const fs::path& file, int flags) {
  if (!inside(root, file)) return files::open(file, flags);
  auto opened = files::open_beneath(root.path(), file, flags);
  if (opened) return opened;
  // A link where a folder or the file should be is no entry of the drive.
  const auto* io = opened.error().get_if<error::Io>();
  if (io && (io->code == std::errc::too_many_symbolic_link_levels || io->code == std::errc::cross_device_link ||
             io->code == std::errc::not_a_directory))
    return fail(Error::from_errno(ENOENT));
  return opened;
}

bool nothing_at(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::optional<Metadata> metadata(const Root& root, const fs::path& file, bool follow_links) {
  if (!inside(root, file)) return Metadata::of(file, follow_links);
  const fs::path parent = file.parent_path();
  const std::string name = file.filename().string();
  if (!inside(root, parent) || name.empty()) {
    auto opened = files::open_beneath(root.path(), fs::path(), O_PATH | O_DIRECTORY);
    struct stat info {};
    if (!opened || ::fstat(opened->get(), &info) != 0) return std::nullopt;
    return metadata_from(info);
  }
  auto folder = files::open_beneath(root.path(), parent, O_PATH | O_DIRECTORY);
  if (!folder) return std::nullopt;
  return Metadata::in(folder->get(), name.c_str());
}

Result<std::string> read_start(const Root& root, const fs::path& file, std::uint64_t limit) {
  if (!inside(root, file)) return files::read_start(file, limit);
  auto handle = open(root, file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!handle) return fail(handle.error());
  return files::read_opened(handle->get(), limit);
}

namespace {

// The names in an open folder ("." and ".." left out) sorted by their bytes; the descriptor
// stays open.
std::vector<std::string> sorted_names_at(int folder) { return names_in(files::open_folder_at(folder)); }

}  // namespace

Walk::Walk(const Root& root, const VPath& folder) {
  Frame start{root.os_path(folder), folder, {}, 0, false, {}, 0, 0};
  // The start folder is opened from the root without following links; a folder the walk
  // enters is opened from its parent's descriptor the same way and must be the folder it saw.
  auto opened = open(root, start.folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return;
  start.fd = std::move(*opened);
  frames_.push_back(std::move(start));
}

void Walk::skip_folder() {
  if (last_was_folder_ && !frames_.empty() && !frames_.back().read) frames_.pop_back();
  last_was_folder_ = false;
}

std::optional<WalkItem> Walk::next() {
  last_was_folder_ = false;
  while (!frames_.empty()) {
    auto& frame = frames_.back();
    if (!frame.read) {
      frame.read = true;
      if (!frame.fd && frames_.size() > 1) {
        const int parent = frames_[frames_.size() - 2].fd.get();
        const std::string name = frame.folder.filename().string();
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        frame.fd = files::Descriptor(fd);
        struct stat info {};
        if (frame.fd && (::fstat(frame.fd.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_ino) != frame.inode ||
                         static_cast<std::uint64_t>(info.st_dev) != frame.device))
          frame.fd = files::Descriptor();
      }
      if (frame.fd) frame.names = sorted_names_at(frame.fd.get());
    }
    if (frame.next >= frame.names.size()) {
      frames_.pop_back();
      continue;
    }
    const std::string& name = frame.names[frame.next++];
    if (name.front() == '.') continue;
    auto path = entry_path(frame.path, name);
    if (!path) continue;
    auto metadata = Metadata::in(frame.fd.get(), name.c_str());
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    fs::path real = frame.folder / name;
    depth_ = frames_.size();
    if (metadata->is_folder()) {
      frames_.push_back(Frame{real, *path, {}, 0, false, {}, metadata->inode, metadata->device});
      last_was_folder_ = true;
    }
    return WalkItem{std::move(*path), std::move(real), *metadata};
  }
  return std::nullopt;
}

}  // namespace pemrik_core::disk
