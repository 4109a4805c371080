// The drive's files as they are on disk, beneath every rule of access: the metadata of an
// item, the entries of a folder, the spelling on disk of a requested drive path and a plain
// walk below a folder. The access checks, storage modes, stand-ins, the walk of what an app
// may see and the tools all reach the disk through these, and every name below the drive is
// resolved here from the drive's `Root`, one folder at a time.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace pemrik_core::disk {

// The drive's folder on disk, from which every drive path is resolved. A value: copies
// stand for the same folder.
class Root {
public:
  Root() = default;
  explicit Root(std::filesystem::path folder) : path_(std::move(folder)) {}

  const std::filesystem::path& path() const { return path_; }
  // Where a drive path lies below the root, joined name by name (not resolved).
  std::filesystem::path os_path(const VPath& path) const { return vpath::to_os(path, path_); }

private:
  std::filesystem::path path_;
};

// File-system metadata of one item.
struct Metadata {
  enum class Type { Folder, File, Link, Other };
  Type type = Type::Other;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int32_t modified_nanos = 0;
  // What tells a folder's entries apart from their state at another reading: any entry
  // added, removed or renamed gives the folder a new change time.
  std::int64_t changed_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  std::uint64_t links = 0;  // names the item has (hard links)

  bool is_folder() const { return type == Type::Folder; }
  bool is_file() const { return type == Type::File; }
  // Read without following a final symbolic link, or following it.
  static std::optional<Metadata> of(const std::filesystem::path& path, bool follow_links = false);
  // The entry `name` of the open folder `folder`, without following a final link.
  static std::optional<Metadata> in(int folder, const char* name);
  // What a `stat` call gave.
  static Metadata from(const struct stat& info);
};

// One item found on disk: its drive path, its path on this computer and its metadata.
struct WalkItem {
  VPath path;
  std::filesystem::path real;
  Metadata metadata;
};

// The drive path of the entry `name` of a folder, or absent when the name is no drive name.
std::optional<VPath> entry_path(const VPath& folder, std::string_view name);

// The names in a folder ("." and ".." left out) sorted by their bytes; empty when it cannot
// be read.
std::vector<std::string> sorted_names(const std::filesystem::path& folder);

// One entry of a folder as the folder lists it: its name and its listed type (`DT_REG`,
// `DT_DIR`, `DT_LNK`, ... or `DT_UNKNOWN`).
struct FolderEntry {
  std::string name;
  unsigned char type = 0;
};
using FolderEntries = std::shared_ptr<const std::vector<FolderEntry>>;
// The entries of a folder in the order it lists them ("." and ".." left out), or absent when
// it cannot be read. `seen` is the folder's metadata read just now. Every listing, reading
// and detail call walks down its path folder by folder, so a listing is kept and given again
// while the folder's change time, inode and device are the ones it had, provided the folder
// had been left alone a while before it was read: any later change of its entries then gives
// it another change time.
FolderEntries folder_entries(const std::filesystem::path& folder, const Metadata& seen);
FolderEntries folder_entries(const std::string& folder, const Metadata& seen);

// The requested path as it is spelled on disk, or absent when a step is missing.
std::optional<VPath> resolve(const Root& root, const VPath& path);
// The same with the metadata of what it names, read on the way down (absent only for the
// drive's root when it cannot be read).
struct Resolved {
  VPath path;
  std::optional<Metadata> metadata;
};
std::optional<Resolved> resolve_with_metadata(const Root& root, const VPath& path);
// A drive file opened for reading, with what its descriptor said of it.
struct OpenedFile {
  files::Descriptor fd;
  struct stat info;
  Metadata metadata;
};
// The regular file at `path` opened for reading in one step below the root held for the
// call, where `resolve` would give that same path (the held root's disk finds names only as
// spelled, and a folder lies on the way); absent otherwise, or when what is there is no
// regular file, for the caller to go the way of `resolve_with_metadata`. Opened without
// blocking or taking a terminal, and checked on its descriptor.
std::optional<OpenedFile> open_file_as_spelled(const Root& root, const VPath& path);
// The first `limit` bytes of such a file.
Result<std::string> read_start(const OpenedFile& file, std::uint64_t limit);
// The entry of the folder that the requested name stands for: the exact name, else the first
// whose NFC, lower-cased name is the same.
std::optional<std::string> listed_name(const std::filesystem::path& folder, std::string_view name);
// "not found: {path}".
Error not_found(const VPath& path);

// Whether a path on this computer lies below the drive's root (by its text).
bool inside(const Root& root, const std::filesystem::path& file);
// Opens a file below the root from the root's descriptor, following no link below it
// (files::open_beneath); a link on the way is ENOENT, as a missing entry. A file elsewhere
// (read in place) is opened as it is.
Result<files::Descriptor> open(const Root& root, const std::filesystem::path& file, int flags);
// The metadata of a file or folder below the root, reached without following any link (a
// final link is `Link`, since no link below the root is followed); of a file elsewhere,
// read as `Metadata::of` does.
std::optional<Metadata> metadata(const Root& root, const std::filesystem::path& file, bool follow_links = false);
// True when one plain look finds nothing at `file` (no such entry, or something on the way
// that is no folder): a lookup beneath the root, which follows no link, finds nothing there
// either. Lets a check for a file that is seldom there (a kept text) answer from one call.
bool nothing_at(const std::filesystem::path& file);
// The first `limit` bytes of a file: one below the root opened as `open` does, so a folder or
// file swapped for a link is never read through; a file elsewhere (read in place) as it is.
Result<std::string> read_start(const Root& root, const std::filesystem::path& file, std::uint64_t limit);

// Walks `for (const auto& item : walk)` over anything with `next()`.
template <typename W>
class WalkIterator {
public:
  using value_type = WalkItem;
  using difference_type = std::ptrdiff_t;
  WalkIterator() = default;
  explicit WalkIterator(W* walk) : walk_(walk) { ++*this; }
  const WalkItem& operator*() const { return *current_; }
  const WalkItem* operator->() const { return &*current_; }
  WalkIterator& operator++() {
    current_ = walk_->next();
    if (!current_) walk_ = nullptr;
    return *this;
  }
  void operator++(int) { ++*this; }
  bool operator==(const WalkIterator& other) const { return walk_ == other.walk_; }

private:
  W* walk_ = nullptr;
  std::optional<WalkItem> current_;
};

// A lazy walk below a folder of the drive with no rules but the disk's: depth first, each
// folder's entries in byte order of their names, a folder before its contents, the start
// folder itself left out. Hidden names, names that cannot be drive paths, links and other
// special files are passed over. A folder's entries are read when the walk goes on past it,
// so `skip_folder` right after a folder leaves it unread.
class Walk {
public:
  Walk(const Root& root, const VPath& folder);

  // The next item, or absent at the end.
  std::optional<WalkItem> next();
  // How far below the start folder the item last given lies: 1 for the start's own entries.
  std::size_t depth() const { return depth_; }
  // Leaves out the contents of the item last given when it is a folder.
  void skip_folder();

  WalkIterator<Walk> begin() { return WalkIterator<Walk>(this); }
  WalkIterator<Walk> end() { return WalkIterator<Walk>(); }

private:
  struct Frame {
    std::filesystem::path folder;
    VPath path;
    std::vector<std::string> names;
    std::size_t next = 0;
    bool read = false;
    files::Descriptor fd;  // the folder, opened when its entries are read
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
  };
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  bool last_was_folder_ = false;
};

}  // namespace pemrik_core::disk
