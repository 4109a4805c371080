// The walk over the files of a drive folder that every search, scan and total uses, and the
// mapping of a requested drive path to its spelling on disk. The walk shows an AI app only
// what its access lets it see; the owner's access sees every drive file and folder.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::tools {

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
};

struct WalkItem {
  VPath path;
  std::filesystem::path real;
  Metadata metadata;
};

// A lazy walk below a folder: depth first, each folder's entries in byte order of their
// names, a folder before its contents, the start folder itself left out. Hidden names,
// names that cannot be drive paths, links and other special files are passed over; folders
// outside an app's allowed paths or under its denied paths are not entered.
class Walk {
public:
  Walk(const Drive& drive, Access access, const VPath& folder);
  Walk(Walk&&) noexcept;
  Walk& operator=(Walk&&) noexcept;
  ~Walk();

  // The next item, or absent at the end.
  std::optional<WalkItem> next();

  class iterator {
  public:
    using value_type = WalkItem;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(Walk* walk) : walk_(walk) { ++*this; }
    const WalkItem& operator*() const { return *current_; }
    const WalkItem* operator->() const { return &*current_; }
    iterator& operator++() {
      current_ = walk_->next();
      if (!current_) walk_ = nullptr;
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const iterator& other) const { return walk_ == other.walk_; }

  private:
    Walk* walk_ = nullptr;
    std::optional<WalkItem> current_;
  };
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

private:
  struct State;
  std::unique_ptr<State> state_;
};

Walk walk(const Drive& drive, const Access& access, const VPath& folder);

// What an access lets a walk do at one place, decided once for a folder and handed down to
// the entries in it: an entry differs from its folder only where an allowed or denied path
// or a storage mode names that entry or a place below it.
struct Standing {
  bool owner = true;
  bool denied = false;
  bool allowed = true;
  bool on_way = true;
  std::optional<modes::Mode> mode = modes::Mode::Active;  // absent when the modes could not be read
  std::vector<std::string> below;  // folded names one level down that a rule leads into

  // Not pruned by the walk (`denied_at` / `on_way_to_allowed`).
  bool entered() const { return owner || (!denied && on_way); }
  // `Access::can_see_in`, `Access::can_search_in`.
  bool can_see() const;
  // `Access::can_read_in`.
  bool can_read() const;
  bool can_search(bool include_archive) const;
};

// The standing at a path, from the access checks themselves.
Standing standing_at(const Drive& drive, const Access& access, const VPath& path);
// The standing of the entry `name` (already joined into `path`) of a folder whose standing
// is `folder`: the folder's own unless a rule names the entry, else worked out afresh.
Standing entry_standing(const Drive& drive, const Access& access, const Standing& folder, const VPath& path);
// The drive path of the entry `name` of a folder, or absent when the name is no drive name.
std::optional<VPath> entry_path(const VPath& folder, std::string_view name);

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

// The requested path as it is spelled on disk, or absent when a step is missing.
std::optional<VPath> resolve(const Drive& drive, const VPath& path);
// The same with the metadata of what it names, read on the way down (absent only for the
// drive's root when it cannot be read).
struct Resolved {
  VPath path;
  std::optional<Metadata> metadata;
};
std::optional<Resolved> resolve_with_metadata(const Drive& drive, const VPath& path);
// The entry of the folder that the requested name stands for: the exact name, else the first
// whose NFC, lower-cased name is the same.
std::optional<std::string> listed_name(const std::filesystem::path& folder, std::string_view name);
// "not found: {path}".
Error not_found(const VPath& path);

}  // namespace pemrik_core::tools
