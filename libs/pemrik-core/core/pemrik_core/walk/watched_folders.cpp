#include "pemrik_core/walk/watched_folders.hpp"

#include "pemrik_core/files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace pemrik_core::walk::watched_folders {
namespace fs = std::filesystem;
namespace {

// How long kept metadata is trusted after it was read: a backstop for changes inotify does
// not report, such as writes through a memory mapping.
constexpr std::int64_t kTrustedNs = 1'000'000'000;
constexpr std::size_t kMostFolders = 64;
constexpr std::size_t kFewEntries = 32;
constexpr std::size_t kMostFilesPerFolder = 4096;
// Every kept file holds a watch of its own, and the system's watches are shared by all of
// the user's programs: the whole process keeps no more than this many.
constexpr std::size_t kMostFiles = 4096;

constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A file's own watch sees what reaches it by any path: a new hard link (a change of its link
// count) and writes through a link in another folder or a descriptor opened before.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB;

struct KeptFile {
  Metadata metadata;
  std::int64_t read_at = 0;  // monotonic, taken before the read
  int watch = -1;
};

// The hash of a kept file's name. A hash of the standard library's own is not taken as
// cheap, so a map of the few files of most folders would be searched by comparing every
// name; with this one each look-up hashes the name once.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using KeptFiles = std::unordered_map<std::string, KeptFile, NameHash, std::equal_to<>>;

struct WatchedFolder {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int watch = -1;
  std::uint64_t serial = 0;     // tells this record from a later one of the same folder
  std::uint64_t last_used = 0;
  std::uint64_t changes = 0;    // counts the events seen for the folder and its files
  KeptFiles files;
};

// What a watch descriptor watches: a folder (no name) or a kept file of a folder.
struct Watched {
  WatchedFolder* folder = nullptr;
  std::string name;
};

struct Watcher {
  std::mutex lock;
  files::Descriptor inotify;
  std::vector<std::unique_ptr<WatchedFolder>> folders;
  std::unordered_map<int, Watched> watches;
  // Watches removed here whose last event (`IN_IGNORED`) has not been read yet.
  std::unordered_set<int> removing;
  // Counts events for watches not recorded yet: those just made for a reading under way.
  std::uint64_t unclaimed = 0;
  std::uint64_t next_serial = 1;
  std::uint64_t uses = 0;
  std::size_t kept = 0;
};

std::atomic<bool> not_local_for_tests{false};

void reset_in_child();

Watcher& watcher() {
  static Watcher* const instance = [] {
    auto* made = new Watcher;
    // A child made by fork shares the inotify descriptor: reading from it there would take
    // the parent's events. The child starts afresh, leaving the parent's watches alone.
    ::pthread_atfork([] { watcher().lock.lock(); }, [] { watcher().lock.unlock(); },
                     [] {
                       reset_in_child();
                       watcher().lock.unlock();
                     });
    return made;
  }();
  return *instance;
}

void reset_in_child() {
  Watcher& w = watcher();
  (void)w.inotify.close();
  w.folders.clear();
  w.watches.clear();
  w.removing.clear();
  w.kept = 0;
  ++w.unclaimed;
}

std::int64_t monotonic_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The lock is held by the caller of everything below down to `drain`.

void remove_watch(Watcher& w, int watch) {
  w.watches.erase(watch);
  if (::inotify_rm_watch(w.inotify.get(), watch) == 0) {
    // Once the queue is lost the last events of removed watches may never come.
    if (w.removing.size() > 4 * kMostFiles) w.removing.clear();
    w.removing.insert(watch);
  }
}

void forget_file(Watcher& w, WatchedFolder& folder, KeptFiles::iterator kept,
                 bool watch_gone) {
  if (watch_gone) w.watches.erase(kept->second.watch);
  else remove_watch(w, kept->second.watch);
  folder.files.erase(kept);
  --w.kept;
}

void forget_files(Watcher& w, WatchedFolder& folder) {
  for (auto& [name, kept] : folder.files) remove_watch(w, kept.watch);
  w.kept -= folder.files.size();
  folder.files.clear();
  ++folder.changes;
}

void drop_folder(Watcher& w, std::size_t at, bool watch_gone) {
  WatchedFolder& folder = *w.folders[at];
  forget_files(w, folder);
  if (watch_gone) w.watches.erase(folder.watch);
  else remove_watch(w, folder.watch);
  w.folders.erase(w.folders.begin() + static_cast<std::ptrdiff_t>(at));
}

void apply(Watcher& w, const struct inotify_event& event) {
  if (event.wd < 0) {
    if (event.mask & IN_Q_OVERFLOW) {
      w.removing.clear();
      for (auto& folder : w.folders) forget_files(w, *folder);
      ++w.unclaimed;
    }
    return;
  }
  const bool gone = event.mask & IN_IGNORED;
  const auto found = w.watches.find(event.wd);
  if (found == w.watches.end()) {
    if (w.removing.contains(event.wd)) {
      if (gone) w.removing.erase(event.wd);
    } else {
      ++w.unclaimed;
    }
    return;
  }
  WatchedFolder& folder = *found->second.folder;
  ++folder.changes;
  if (found->second.name.empty()) {
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      const auto at = std::find_if(w.folders.begin(), w.folders.end(),
                                   [&](const auto& held) { return held.get() == &folder; });
      drop_folder(w, static_cast<std::size_t>(at - w.folders.begin()), gone);
    } else if (event.len > 0) {
      if (const auto kept = folder.files.find(event.name); kept != folder.files.end())
        forget_file(w, folder, kept, false);
    }
    return;
  }
  if (const auto kept = folder.files.find(found->second.name);
      kept != folder.files.end() && kept->second.watch == event.wd) {
    forget_file(w, folder, kept, gone);
  } else if (gone) {
    w.watches.erase(found);
  }
}

// Reads every queued event and forgets what each names.
void drain(Watcher& w) {
  alignas(struct inotify_event) char buffer[16384];
  while (true) {
    const ssize_t got = ::read(w.inotify.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      apply(w, *event);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

WatchedFolder* folder_by_serial(Watcher& w, std::uint64_t serial) {
  for (auto& folder : w.folders)
    if (folder->serial == serial) return folder.get();
  return nullptr;
}


// How each entry is had.
enum class Plan : unsigned char {
  Known,   // kept and trusted
  Read,    // read, not kept
  Reread,  // kept but no longer trusted: read again under the watch it has
  Watch,   // read under a new watch of its own, kept when it may be
};

bool may_keep(const std::optional<Metadata>& metadata) {
  return metadata && metadata->is_file() && metadata->links == 1;
}

}  // namespace

bool local_file_system(long type) {
  switch (static_cast<unsigned long>(type) & 0xffffffffUL) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458f6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x4d44:      // vfat, msdos
    case 0x2011BAB0:  // exfat
    case 0x7366746e:  // ntfs3
    case 0x482b:      // hfsplus
    case 0x2fc12fc1:  // zfs
    case 0x3153464a:  // jfs
    case 0x52654973:  // reiserfs
    case 0x3434:      // nilfs2
    case 0xca451a4e:  // bcachefs
      return true;
    default:
      return false;
  }
}

std::size_t kept_files() {
  Watcher& w = watcher();
  std::lock_guard guard(w.lock);
  if (w.inotify) drain(w);
  return w.kept;
}

void treat_folders_as_not_local(bool on) { not_local_for_tests = on; }

Result<std::vector<std::optional<Metadata>>> entry_metadata(const fs::path& folder, const Metadata& seen,
                                                            const std::vector<disk::FolderEntry>& entries) {
  std::vector<std::optional<Metadata>> out(entries.size());
  if (auto read = entry_metadata(folder.native(), seen, entries, out); !read) return fail(read.error());
  return out;
}

Status entry_metadata(const std::string& folder, const Metadata& seen, const std::vector<disk::FolderEntry>& entries,
                      std::span<std::optional<Metadata>> out) {
  if (entries.empty()) return {};
  // What is done with each entry, and the watch of its file (one vector for both).
  struct Step {
    Plan plan = Plan::Read;
    int watch = -1;
  };
  // On the stack for the few entries of most folders.
  std::array<Step, kFewEntries> few_steps;
  std::vector<Step> many_steps;
  if (entries.size() > kFewEntries) many_steps.resize(entries.size());
  const std::span<Step> steps(entries.size() > kFewEntries ? many_steps.data() : few_steps.data(), entries.size());
  Watcher& w = watcher();
  bool watching = false;     // inotify is there for this folder
  bool new_folder = false;   // the folder has no record yet
  std::uint64_t serial = 0, changes = 0, unclaimed = 0;
  std::size_t missing = 0;
  {
    std::lock_guard guard(w.lock);
    if (!w.inotify) w.inotify = files::Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (w.inotify && seen.is_folder()) {
      watching = true;
      drain(w);
      unclaimed = w.unclaimed;
      const auto held = std::find_if(w.folders.begin(), w.folders.end(), [&](const auto& f) {
        return f->device == seen.device && f->inode == seen.inode;
      });
      new_folder = held == w.folders.end();
      WatchedFolder* record = new_folder ? nullptr : held->get();
      if (record) {
        record->last_used = ++w.uses;
        serial = record->serial;
        changes = record->changes;
      }
      const std::int64_t now = monotonic_ns();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type != DT_REG && entries[i].type != DT_UNKNOWN) continue;
        steps[i].plan = Plan::Watch;
        if (!record) continue;
        const auto kept = record->files.find(entries[i].name);
        if (kept == record->files.end()) continue;
        if (now - kept->second.read_at < kTrustedNs) {
          steps[i].plan = Plan::Known;
          out[i] = kept->second.metadata;
        } else {
          steps[i].plan = Plan::Reread;
          steps[i].watch = kept->second.watch;
        }
      }
    }
  }
  for (const Step& step : steps) missing += step.plan != Plan::Known;
  if (missing == 0) return {};

  const files::Descriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened) return fail(Error::from_errno(errno));
  // A path that leads to another folder now (replaced meanwhile, or by a link) is not read:
  // its entries are not the ones listed.
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || info.st_dev != seen.device || info.st_ino != seen.inode)
    return fail(Error::from_errno(ENOENT));
  int folder_watch = -1;
  if (watching && new_folder) {
    struct statfs file_system {};
    const bool local =
        !not_local_for_tests && ::fstatfs(opened.get(), &file_system) == 0 && local_file_system(file_system.f_type);
    // Only a watch this reading makes itself (`IN_MASK_CREATE`), never one that another
    // reading already holds; the path must still lead to the folder that was read after it.
    constexpr std::uint32_t how = IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_MASK_CREATE;
    if (local) folder_watch = ::inotify_add_watch(w.inotify.get(), folder.c_str(), kFolderEvents | how);
    if (folder_watch >= 0 &&
        (::lstat(folder.c_str(), &info) != 0 || info.st_dev != seen.device || info.st_ino != seen.inode)) {
      std::lock_guard guard(w.lock);
      remove_watch(w, folder_watch);
      folder_watch = -1;
    }
    if (folder_watch < 0) watching = false;
  }
  if (!watching)
    for (auto& step : steps)
      if (step.plan == Plan::Watch) step.plan = Plan::Read;

  std::string path = folder;
  if (!path.ends_with('/')) path += '/';
  const std::size_t base = path.size();
  const std::int64_t read_at = monotonic_ns();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (steps[i].plan == Plan::Known) continue;
    if (steps[i].plan == Plan::Watch) {
      // The file's own watch comes before the reading, so a link made after it is seen.
      path.resize(base);
      path += entries[i].name;
      steps[i].watch = ::inotify_add_watch(w.inotify.get(), path.c_str(), kFileEvents | IN_DONT_FOLLOW | IN_MASK_CREATE);
    }
    out[i] = Metadata::in(opened.get(), entries[i].name.c_str());
  }
  if (!watching) return {};

  std::lock_guard guard(w.lock);
  WatchedFolder* record = nullptr;
  if (new_folder) {
    if (std::any_of(w.folders.begin(), w.folders.end(),
                    [&](const auto& f) { return f->device == seen.device && f->inode == seen.inode; }) ||
        w.watches.contains(folder_watch)) {
      remove_watch(w, folder_watch);
    } else {
      if (w.folders.size() >= kMostFolders) {
        const auto oldest = std::min_element(w.folders.begin(), w.folders.end(), [](const auto& a, const auto& b) {
          return a->last_used < b->last_used;
        });
        drop_folder(w, static_cast<std::size_t>(oldest - w.folders.begin()), false);
      }
      auto made = std::make_unique<WatchedFolder>();
      made->device = seen.device;
      made->inode = seen.inode;
      made->watch = folder_watch;
      made->serial = w.next_serial++;
      made->last_used = ++w.uses;
      record = made.get();
      w.watches[folder_watch] = Watched{record, {}};
      w.folders.push_back(std::move(made));
      changes = 0;
    }
  } else {
    record = folder_by_serial(w, serial);
  }
  // Nothing read is kept once an event came for the folder or its files after the check
  // above, or for a watch made for this reading before it was recorded.
  const bool unchanged = record && record->changes == changes;
  const bool unclaimed_same = w.unclaimed == unclaimed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (steps[i].plan == Plan::Reread) {
      if (!unchanged) continue;
      const auto kept = record->files.find(entries[i].name);
      if (kept == record->files.end() || kept->second.watch != steps[i].watch) continue;
      if (may_keep(out[i]) && out[i]->inode == kept->second.metadata.inode && out[i]->device == seen.device) {
        kept->second.metadata = *out[i];
        kept->second.read_at = read_at;
      } else {
        forget_file(w, *record, kept, false);
      }
    } else if (steps[i].plan == Plan::Watch && steps[i].watch >= 0) {
      const int watch = steps[i].watch;
      // A number still known here belongs to another watch: leave it alone.
      if (w.watches.contains(watch) || w.removing.contains(watch)) continue;
      const bool keep = unchanged && unclaimed_same && may_keep(out[i]) && out[i]->device == seen.device &&
                        record->files.size() < kMostFilesPerFolder && w.kept < kMostFiles &&
                        !record->files.contains(entries[i].name);
      if (!keep) {
        remove_watch(w, watch);
        continue;
      }
      record->files.emplace(entries[i].name, KeptFile{*out[i], read_at, watch});
      w.watches[watch] = Watched{record, entries[i].name};
      ++w.kept;
    }
  }
  return {};
}

}  // namespace pemrik_core::walk::watched_folders
