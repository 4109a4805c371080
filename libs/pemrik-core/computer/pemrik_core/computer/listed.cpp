/*
 * Lists the files and folders of the drive's folder mounts, filtered by what the caller may see.
 * `indexed` does the work, either by walking the mounts or by looking up given paths.
 * `checked_files` keeps one owner's list per drive root for a short time, and `listed_files`
 * filters that shared list for each caller instead of walking again. `install_index` hands these
 * lists and the on-demand texts to the in-place code. Two mutexes divide the work: `walking` lets
 * one cached walk run at a time, and `checked_lock` is held only briefly around the lists.
 */
#include "pemrik_core/computer/listed.hpp"

#include "pemrik_core/computer/folder.hpp"
#include "pemrik_core/computer/text.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/links/mounts.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/uptime.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
using namespace std::chrono;
namespace {

// Changes inside the linked folders aren't part of the cache key, so a cached list may miss them
// for up to this long unless `forget_checked` is called.
constexpr seconds kFresh{30};

// True when either path lies at or below the other: a/b overlaps a and a/b/c, but not a/c.
bool overlaps(const VPath& a, const VPath& b) { return vpath::starts_with(a, b) || vpath::starts_with(b, a); }

// A regular file an AI app may read: inside an allowed folder, outside every denied one, and
// in a storage mode that can be read and is not excluded.
bool file_allowed(const Drive& drive, const Access& access, const VPath& path) {
  if (access.is_owner()) return true;
  if (!access.allowed_at(path) || access.denied_at(path)) return false;
  const auto mode = modes::mode_of(drive, path);
  return mode && *mode != modes::Mode::Excluded;
}

// The test for a single entry, with paths as seen on the drive. Anything that is neither a folder
// nor a regular file is refused at the end.
bool keep(const Drive& drive, const Access& access, const VPath& within, const VPath& path,
          const disk::Metadata& metadata, bool drive_test) {
  if (!vpath::starts_with(path, within)) return false;
  if (!access.can_see_in(drive, path)) return false;
  // An entry whose path also resolves on the drive itself is left out, so that the linked one
  // doesn't appear beside it under the same path.
  if (drive_test && disk::resolve(drive.disk(), path)) return false;
  // The folder being listed isn't an entry of its own listing.
  if (metadata.is_folder()) return path != within;
  if (metadata.is_file()) return file_allowed(drive, access, path);
  return false;
}

// The folder mounts in the order of their paths, so that walks which give each mount's
// entries in the order of their names give the whole list in that order.
std::vector<live::Mount> folder_mounts(const Drive& drive, const config::Config& settings) {
  std::vector<live::Mount> out;
  for (auto& mount : links::mounts(drive, settings))
    if (in_place::folder_link(settings, mount.at)) out.push_back(std::move(mount));
  std::stable_sort(out.begin(), out.end(),
                   [](const live::Mount& a, const live::Mount& b) { return a.at.names() < b.at.names(); });
  return out;
}

bool by_names(const disk::WalkItem& a, const disk::WalkItem& b) { return a.path.names() < b.path.names(); }

// The items in the order of their names, compared name by name. Each path is turned into
// one key first, its names joined by a byte no name holds (every byte of a name is 0x20 or
// above), which sorts as the names do; so the sort compares one text per step.
std::vector<disk::WalkItem> sorted_by_names(std::vector<disk::WalkItem> items) {
  // The folder walk gives its entries in this order already; other sources may not.
  if (std::is_sorted(items.begin(), items.end(), by_names)) return items;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string key;
    for (const auto& name : items[i].path.names()) {
      // A visible separator would sort wrongly: "a/z" comes after "a b", as a space is below a
      // slash, though the name "a" sorts before "a b". With the low byte, {a, z} comes first, as
      // it does name by name.
      key += '\x01';
      key += name;
    }
    keys.emplace_back(std::move(key), i);
  }
  // Equal keys fall back to the index, so items with the same path keep their earlier order.
  std::sort(keys.begin(), keys.end());
  std::vector<disk::WalkItem> out;
  out.reserve(items.size());
  for (const auto& key : keys) out.push_back(std::move(items[key.second]));
  return out;
}

// Gives none when the file can't be read by `stat`, such as when it is missing. Two such results
// compare equal, so a drive without the file can still use its cached list.
std::optional<std::int64_t> modified_ns(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// What a cached list depends on besides the folders' contents: the root and the change times of
// the settings and storage modes. Saving either file changes the key and so retires the list.
struct Key {
  fs::path root;
  std::optional<std::int64_t> settings;
  std::optional<std::int64_t> modes;
};

Key checked_key(const fs::path& root) {
  const fs::path program = root / ".pemrik";
  return Key{root, modified_ns(program / "config.toml"), modified_ns(program / "modes.json")};
}

struct Checked {
  Key key;
  nanoseconds made;
  std::shared_ptr<const std::vector<disk::WalkItem>> files;
};

// Guards `checked_lists`. `look_up` takes it itself, so it must not be called with the lock held:
// a `std::mutex` can't be locked twice by one thread.
std::mutex checked_lock;
std::vector<Checked> checked_lists;
std::mutex walking;

bool same_root(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

// A list 29 seconds old is returned, one of exactly 30 is not. The caller shares ownership, so the
// list stays valid after being replaced in the cache.
std::shared_ptr<const std::vector<disk::WalkItem>> look_up(const Key& key) {
  std::lock_guard hold(checked_lock);
  const nanoseconds now = uptime::now();
  for (const auto& entry : checked_lists) {
    if (!same_root(entry.key.root, key.root) || entry.key.settings != key.settings || entry.key.modes != key.modes)
      continue;
    // A list made ahead of the clock counts as fresh.
    if (entry.made > now || now - entry.made < kFresh) return entry.files;
  }
  return nullptr;
}

}  // namespace

// Without `paths` it walks every mount that overlaps `within`; with them it looks up just those.
// An empty `paths` list therefore gives nothing, while none means everything. Unreadable settings
// give an empty result.
std::vector<disk::WalkItem> indexed(const Drive& drive, const Access& access, const VPath& within,
                                    const std::optional<std::vector<VPath>>& paths) {
  const auto settings = drive.config();
  if (!settings) return {};
  const auto mounts = folder_mounts(drive, *settings);
  std::vector<disk::WalkItem> out;
  if (!paths) {
    for (const auto& mount : mounts) {
      if (!overlaps(mount.at, within)) continue;
      // If nothing stands at the mount point on the drive, nothing below it can clash, and the
      // whole walk is spared resolving each entry.
      const bool drive_test = disk::Metadata::of(drive.disk().os_path(mount.at), true).has_value();
      const auto take = [&](const live::Names& names, fs::path&& real, const disk::Metadata& metadata) {
        auto path = live::drive_path(mount.at, names);
        if (path && keep(drive, access, within, *path, metadata, drive_test))
          out.push_back(disk::WalkItem{std::move(*path), std::move(real), metadata});
      };
      if (const auto* folder = dynamic_cast<const Folder*>(mount.source.get())) {
        // Each entry is checked and made on the walk's threads, with the walk's own metadata
        // (so no entry is read twice). An app's access reads the drive's storage modes, which
        // is done one entry at a time.
        std::mutex checking;
        auto items = folder->walk_items(
            [&](const live::Names& names, fs::path&& real, const struct stat& info) -> std::optional<disk::WalkItem> {
              auto path = live::drive_path(mount.at, names);
              if (!path) return std::nullopt;
              const auto metadata = disk::Metadata::from(info);
              std::unique_lock hold(checking, std::defer_lock);
              if (!access.is_owner()) hold.lock();
              if (!keep(drive, access, within, *path, metadata, drive_test)) return std::nullopt;
              return disk::WalkItem{std::move(*path), std::move(real), metadata};
            });
        if (out.empty()) out = std::move(items);
        else out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        continue;
      }
      // This visitor gets no metadata, so the entries are gathered first and read afterwards; one
      // whose metadata can't be read is dropped.
      std::vector<std::pair<live::Names, fs::path>> walked;
      const auto visit = [&](const live::Names& names, const fs::path& real, bool) {
        walked.emplace_back(names, real);
      };
      if (!mount.source->walk_all(visit, true)) continue;
      for (auto& [names, real] : walked)
        if (auto metadata = disk::Metadata::of(real)) take(names, std::move(real), *metadata);
    }
    return sorted_by_names(std::move(out));
  }

  // Sorting puts duplicates side by side, which `std::unique` needs, and gives the results in name
  // order without a second sort.
  std::vector<VPath> sorted = *paths;
  std::sort(sorted.begin(), sorted.end(), [](const VPath& a, const VPath& b) { return a.names() < b.names(); });
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Each parent folder is listed once: its folder on this computer and the names it holds.
  std::map<std::string, std::optional<std::pair<fs::path, std::set<std::string>>>> parents;
  for (const auto& path : sorted) {
    const auto mount = std::find_if(mounts.begin(), mounts.end(),
                                    [&](const live::Mount& m) { return vpath::starts_with(path, m.at); });
    if (mount == mounts.end()) continue;
    const auto& names = path.names();
    const std::size_t depth = mount->at.names().size();
    // The path is the mount point itself, which has no parent inside the mount to list, so its own
    // folder is asked for directly.
    if (names.size() == depth) {
      const auto local = mount->source->local_folder({});
      if (!local) continue;
      const auto metadata = disk::Metadata::of(*local);
      if (metadata && keep(drive, access, within, path, *metadata, true))
        out.push_back(disk::WalkItem{path, *local, *metadata});
      continue;
    }
    // The names between the mount and the last one: with a mount of two names, a/b/c/d.txt gives
    // {c}. The case above ensures at least one name is left to drop.
    const live::Names parent(names.begin() + static_cast<std::ptrdiff_t>(depth), names.end() - 1);
    const std::string parent_key = mount->at.str() + "\n" + live::joined(parent);
    auto found = parents.find(parent_key);
    if (found == parents.end()) {
      std::optional<std::pair<fs::path, std::set<std::string>>> listed;
      const auto local = mount->source->local_folder(parent);
      auto entries = mount->source->list(parent);
      if (local && entries) {
        std::set<std::string> held;
        for (const auto& entry : *entries) held.insert(entry.name);
        listed.emplace(*local, std::move(held));
      }
      // A parent that couldn't be listed is stored as an empty entry, so its other paths don't try
      // it again.
      found = parents.emplace(parent_key, std::move(listed)).first;
    }
    // The name must be one the source listed, in the same spelling. Testing the disk alone would
    // let in names the source hides, and on a disk that ignores case also "A.TXT" for "a.txt".
    if (!found->second || !found->second->second.contains(names.back())) continue;
    const fs::path real = found->second->first / names.back();
    const auto metadata = disk::Metadata::of(real);
    if (metadata && keep(drive, access, within, path, *metadata, true))
      out.push_back(disk::WalkItem{path, real, *metadata});
  }
  return out;
}

// Never walks: gives null when no fresh list is at hand, for callers that can't wait.
std::shared_ptr<const std::vector<disk::WalkItem>> cached_checked_files(const Drive& drive) {
  return look_up(checked_key(drive.root()));
}

std::shared_ptr<const std::vector<disk::WalkItem>> checked_files(const Drive& drive) {
  // Taken before the walk on purpose. If the settings change meanwhile, the list is stored under
  // the old key and the next call makes a new one.
  const Key key = checked_key(drive.root());
  if (auto found = look_up(key)) return found;
  std::lock_guard walk(walking);
  // Looked up again because another thread may have finished the same walk while this one waited
  // for `walking`; without it, each waiting thread would walk in turn.
  if (auto found = look_up(key)) return found;
  // Made with the owner's access over the whole drive, so one list serves every caller; it must be
  // filtered before it is given to anyone with less access. `checked_lock` isn't held here, so
  // other lookups go on during the walk.
  auto files = std::make_shared<const std::vector<disk::WalkItem>>(indexed(drive, Access::owner(), VPath()));
  std::lock_guard hold(checked_lock);
  // Old lists of the same root go, whatever their key, so at most one per root is kept.
  std::erase_if(checked_lists, [&](const Checked& entry) { return same_root(entry.key.root, key.root); });
  checked_lists.push_back(Checked{key, uptime::now(), files});
  return files;
}

void forget_checked(const fs::path& root) {
  std::lock_guard hold(checked_lock);
  std::erase_if(checked_lists, [&](const Checked& entry) { return same_root(entry.key.root, root); });
}

// First finds out from the settings alone whether any folder link reaches into `within` for this
// access, since making the list may cost a full walk.
std::vector<disk::WalkItem> listed_files(const Drive& drive, const Access& access, const VPath& within) {
  const auto settings = drive.config();
  if (!settings) return {};
  bool reaches = false;
  for (const auto& link : settings->link) {
    if (link.kind != config::LinkKind::Folder) continue;
    const auto at = link.mount_path();
    if (!at || !overlaps(*at, within)) continue;
    // One of the two paths holds the other, so the longer one is where they meet: a link at a/b
    // seen from a/b/c is judged at a/b/c. A place on the way to an allowed folder counts, as
    // something below it may be shown.
    const VPath& deeper = at->names().size() >= within.names().size() ? *at : within;
    if (access.is_owner() ||
        (!access.denied_at(deeper) && (access.allowed_at(deeper) || access.on_way_to_allowed(deeper)))) {
      reaches = true;
      break;
    }
  }
  if (!reaches) return {};
  std::vector<disk::WalkItem> out;
  for (const auto& item : *checked_files(drive)) {
    // The shared list was made for the owner, so the tests that depend on the caller and on
    // `within` are made here, for each item.
    if (!vpath::starts_with(item.path, within) || !access.can_see_in(drive, item.path)) continue;
    if (item.metadata.is_file() && !file_allowed(drive, access, item.path)) continue;
    if (item.metadata.is_folder() && item.path == within) continue;
    out.push_back(item);
  }
  return out;
}

// Registers these functions with the in-place code, which can then use the index through its own
// `Index` type.
void install_index() {
  in_place::Index index;
  index.indexed_files = [](const Drive& drive, const Access& access, const VPath& folder) {
    return listed_files(drive, access, folder);
  };
  index.extracted_text = [](const Drive& drive, const VPath& path, const fs::path& real, bool now) {
    OnDemand found = text_on_demand(drive, path, real, now);
    return in_place::ExtractedText{std::move(found.file), found.deferred};
  };
  index.reading_done = [] { close_thread_index(); };
  in_place::set_index(std::move(index));
}

}  // namespace pemrik_core::computer
