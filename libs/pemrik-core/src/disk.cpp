/*
 * Reads folders and file metadata, and turns requested paths into the names that are really on
 * disk. Resolution goes down from the root one name at a time, handing each folder's metadata to
 * folder_entries, which may answer from listings kept process-wide under kept_listings_lock. A
 * kept listing is used only while the folder's change time, inode and device still match. Walk
 * keeps no listings beyond its own frames: it reads through sorted_names and gives items depth
 * first, a folder before its contents.
 */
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

bool ascii(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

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

}  // namespace

// Names in byte order, so ASCII capitals come before small letters. A folder that cannot be opened
// gives an empty list, just as an empty folder does.
std::vector<std::string> sorted_names(const fs::path& folder) {
  std::vector<std::string> names;
  const auto dir = files::open_folder(folder);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<VPath> entry_path(const VPath& folder, std::string_view name) {
  if (!ascii(name) && !unicode::is_valid_utf8(name)) return std::nullopt;
  auto joined = vpath::join(folder, name);
  if (!joined) return std::nullopt;
  return std::move(*joined);
}

std::optional<Metadata> Metadata::of(const fs::path& path, bool follow_links) {
  struct stat info {};
  const int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return metadata_from(info);
}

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
    // A name that is not UTF-8 can still match exactly above, but is never folded.
    if (!unicode::is_valid_utf8(entry.name)) continue;
    if (vpath::fold(entry.name) == wanted) return entry.name;
  }
  return std::nullopt;
}

}  // namespace

// The caller must take seen before this call. A change between the two then leaves the listing
// kept under the old change time, so the next caller's newer metadata does not match it. Null
// means the folder could not be read; an empty listing means it has no entries.
FolderEntries folder_entries(const fs::path& folder, const Metadata& seen) {
  const bool keepable = seen.is_folder();
  if (keepable) {
    std::lock_guard guard(kept_listings_lock);
    for (const auto& kept : kept_listings())
      if (kept.folder == folder.native() && kept.changed_ns == seen.changed_ns && kept.inode == seen.inode &&
          kept.device == seen.device)
        return kept.entries;
  }
  // Taken before the reading starts, so the quiet second is measured up to that moment. A folder
  // changed at 10.0 s and read at 10.8 s is returned but not kept; read at 11.2 s, it is kept.
  const std::int64_t started = wall_clock_ns();
  const auto dir = files::open_folder(folder);
  if (!dir) return nullptr;
  auto entries = std::make_shared<std::vector<FolderEntry>>();
  while (true) {
    // readdir gives null both at the end and on failure, and only errno tells them apart. It is
    // left as it was at the end, so it has to be cleared before each call.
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
    std::erase_if(kept, [&](const KeptListing& listing) { return listing.folder == folder.native(); });
    // Listings stand in the order they were stored and a hit does not move them, so the first is
    // the one stored longest ago.
    if (kept.size() >= kKeptListings) kept.erase(kept.begin());
    kept.push_back(KeptListing{folder.native(), seen.changed_ns, seen.inode, seen.device, shared});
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

// Builds out from the names as the folders list them, while real takes the same steps on the file
// system. An empty path skips the loop and gives the root with its metadata, or with none if that
// could not be read.
std::optional<Resolved> resolve_with_metadata(const Root& root, const VPath& path) {
  fs::path real = root.path();
  VPath out;
  // Each step's own metadata tells whether the next step can look inside it.
  auto here = Metadata::of(real);
  for (const auto& name : path.names()) {
    if (!here || !here->is_folder()) return std::nullopt;
    const auto entries = folder_entries(real, *here);
    if (!entries) return std::nullopt;
    auto listed = listed_among(*entries, name);
    if (!listed) return std::nullopt;
    auto joined = vpath::join(out, *listed);
    if (!joined) return std::nullopt;
    out = std::move(*joined);
    real /= *listed;
    here = Metadata::of(real);
    if (!here || (!here->is_folder() && !here->is_file())) return std::nullopt;
  }
  return Resolved{std::move(out), std::move(here)};
}

std::optional<VPath> resolve(const Root& root, const VPath& path) {
  auto resolved = resolve_with_metadata(root, path);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

Error not_found(const VPath& path) { return error::NotFound{path.str()}; }

Walk::Walk(const Root& root, const VPath& folder) {
  frames_.push_back(Frame{root.os_path(folder), folder, {}, 0, false});
}

// Undoes the frame that the last next() pushed, so it has an effect only right after a folder was
// returned. A second call in a row does nothing.
void Walk::skip_folder() {
  if (last_was_folder_ && !frames_.empty() && !frames_.back().read) frames_.pop_back();
  last_was_folder_ = false;
}

std::optional<WalkItem> Walk::next() {
  last_was_folder_ = false;
  while (!frames_.empty()) {
    auto& frame = frames_.back();
    if (!frame.read) {
      frame.names = sorted_names(frame.folder);
      frame.read = true;
    }
    // A used-up folder is dropped and the loop goes on in its parent, whose index already points
    // past it.
    if (frame.next >= frame.names.size()) {
      frames_.pop_back();
      continue;
    }
    const std::string& name = frame.names[frame.next++];
    if (name.front() == '.') continue;
    auto path = entry_path(frame.path, name);
    if (!path) continue;
    fs::path real = frame.folder / name;
    auto metadata = Metadata::of(real);
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    // Taken before the push, so a folder counts at the level of its siblings: entries directly in
    // the start folder are at 1, and the contents of a folder among them at 2.
    depth_ = frames_.size();
    if (metadata->is_folder()) {
      // path and real are copied because the returned item still needs them. frame must not be
      // used after this push, which may move the frames.
      frames_.push_back(Frame{real, *path, {}, 0, false});
      last_was_folder_ = true;
    }
    return WalkItem{std::move(*path), std::move(real), *metadata};
  }
  return std::nullopt;
}

}  // namespace pemrik_core::disk
