/*
 * Finds which folders of a drive are mounted from a live source and turns drive paths into names
 * inside that source. The lookups start from mounts(), which asks the installed provider and
 * remembers its list for each drive root, or, with no provider, has the link function build a list
 * from the drive's settings. Separate locks guard the provider, the remembered lists and the link
 * function; none is held while the provider or link function builds a list.
 */
#include "pemrik_core/live/mounts.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/timings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace pemrik_core::live {

namespace {

struct Memo {
  // Empty when the settings file could not be examined. Two empty times compare equal, so the list
  // is still reused then.
  std::optional<std::pair<std::int64_t, std::int64_t>> settings_time;
  std::vector<Mount> mounts;
};

std::shared_mutex provider_lock;
std::shared_ptr<const MountProvider>& provider() {
  static std::shared_ptr<const MountProvider> installed;
  return installed;
}

std::mutex memo_lock;
std::map<std::filesystem::path, Memo>& memo() {
  static std::map<std::filesystem::path, Memo> stored;
  return stored;
}

std::mutex link_mounts_lock;
LinkMounts& link_mounts() {
  static LinkMounts installed;
  return installed;
}

std::optional<std::pair<std::int64_t, std::int64_t>> settings_time(const Drive& drive) {
  struct stat info {};
  if (::stat(drive.config_file().c_str(), &info) != 0) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

}  // namespace

// No need to forget remembered lists here, as lists built by the link function are not remembered.
void set_link_mounts(LinkMounts installed) {
  std::lock_guard lock(link_mounts_lock);
  link_mounts() = std::move(installed);
}

void install_global(std::shared_ptr<const MountProvider> installed) {
  {
    std::unique_lock lock(provider_lock);
    provider() = std::move(installed);
  }
  // Comes after the exchange: forgotten earlier, the old provider's list could be stored again
  // before the new one is in place.
  forget_mounts();
}

void forget_mounts() {
  std::lock_guard lock(memo_lock);
  memo().clear();
}

std::vector<Mount> mounts(const Drive& drive) {
  std::shared_ptr<const MountProvider> current;
  {
    std::shared_lock lock(provider_lock);
    // The copied pointer keeps this provider alive if another thread installs a new one meanwhile.
    current = provider();
  }
  if (!current) {
    auto settings = drive.config();
    if (!settings) return {};
    LinkMounts links;
    {
      std::lock_guard lock(link_mounts_lock);
      links = link_mounts();
    }
    return links ? links(drive, *settings) : std::vector<Mount>{};
  }
  // Taken before the list is built, so settings changed during the build leave an older time
  // behind and the next call asks again.
  const auto time = settings_time(drive);
  {
    std::lock_guard lock(memo_lock);
    const auto found = memo().find(drive.root());
    if (found != memo().end() && found->second.settings_time == time) return found->second.mounts;
  }
  std::vector<Mount> list = current->mounts(drive);
  // Deepest first, because mount_of takes the first match: with mounts at /a and /a/b, the path
  // /a/b/c belongs to /a/b.
  std::stable_sort(list.begin(), list.end(),
                   [](const Mount& a, const Mount& b) { return a.at.depth() > b.at.depth(); });
  std::lock_guard lock(memo_lock);
  memo()[drive.root()] = Memo{time, list};
  return list;
}

std::optional<std::pair<Mount, Names>> mount_of(const Drive& drive, const VPath& path) {
  for (auto& mount : mounts(drive)) {
    if (!vpath::starts_with_folded(path, mount.at)) continue;
    // Empty when the path is the mount point itself.
    Names rest(path.names().begin() + static_cast<std::ptrdiff_t>(mount.at.depth()), path.names().end());
    return std::pair<Mount, Names>{std::move(mount), std::move(rest)};
  }
  return std::nullopt;
}

std::vector<Mount> mounts_below(const Drive& drive, const VPath& folder) {
  std::vector<Mount> out;
  // Strictly deeper, so a mount at the folder itself is left out.
  for (auto& mount : mounts(drive))
    if (mount.at.depth() > folder.depth() && vpath::starts_with_folded(mount.at, folder))
      out.push_back(std::move(mount));
  return out;
}

std::optional<VPath> drive_path(const VPath& at, const Names& names) {
  VPath path = at;
  for (const auto& name : names) {
    auto next = vpath::join(path, name);
    if (!next) return std::nullopt;
    path = std::move(*next);
  }
  return path;
}

std::optional<LivePath> live_path(const Drive& drive, const VPath& path) {
  auto found = mount_of(drive, path);
  if (!found) return std::nullopt;
  auto names = found->first.source->real_names(found->second);
  if (!names) return std::nullopt;
  // Built from the names the source returned, which may be spelled differently from those in the
  // given path.
  auto rebuilt_path = drive_path(found->first.at, *names);
  if (!rebuilt_path) return std::nullopt;
  VPath rebuilt = std::move(*rebuilt_path);
  return LivePath{std::move(found->first), std::move(*names), std::move(rebuilt)};
}

Result<LiveEntry> stat_live(const LiveSource& source, const Names& path) {
  const auto start = now();
  auto entry = source.stat(path);
  record(source.name(), Op::stat, now() - start, entry.has_value());
  return entry;
}

}  // namespace pemrik_core::live
