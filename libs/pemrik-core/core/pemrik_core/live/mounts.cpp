/*
 * Works out which live mounts a drive has, from the installed provider or else from the link
 * mounts, and finds the mount that holds a path or lies below it. The lookups go through
 * `shared_mounts`, which keeps one immutable list per drive and reuses it while the settings stamp
 * and the generation number stay the same. Installing a provider or link mounts raises that number
 * and empties the memo. Each piece of shared state has its own lock, released before a provider or
 * link function runs.
 */
#include "pemrik_core/live/mounts.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/timings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace pemrik_core::live {

namespace {

// The mounts last worked out for a drive, with the identity its settings file had then and
// the provider (or the link mounts) that gave them.
struct Memo {
  std::string root;
  // Two absent stamps compare equal, so a drive without one still has its mounts remembered.
  std::optional<files::Stamp> settings_stamp;
  std::uint64_t generation = 0;
  std::shared_ptr<const std::vector<Mount>> mounts;
};

std::shared_mutex provider_lock;
std::shared_ptr<const MountProvider>& provider() {
  static std::shared_ptr<const MountProvider> installed;
  return installed;
}

std::mutex link_mounts_lock;
LinkMounts& link_mounts() {
  static LinkMounts installed;
  return installed;
}

// Counts the changes of provider and link mounts, so that a memo made before one is not used.
std::atomic<std::uint64_t> generation{1};

constexpr std::size_t kDrivesKept = 16;
std::mutex memo_lock;
std::vector<Memo>& memo() {
  static std::vector<Memo> stored;
  return stored;
}

// One shared empty list, so that callers can dereference what `shared_mounts` returns without a
// null check.
const std::shared_ptr<const std::vector<Mount>>& no_mounts() {
  static const auto none = std::make_shared<const std::vector<Mount>>();
  return none;
}

std::shared_ptr<const std::vector<Mount>> remembered(const Drive& drive, const std::optional<files::Stamp>& stamp,
                                                     std::uint64_t current) {
  std::lock_guard lock(memo_lock);
  for (const auto& kept : memo())
    if (kept.root == drive.root().native() && kept.generation == current && kept.settings_stamp == stamp)
      return kept.mounts;
  return nullptr;
}

void remember(const Drive& drive, const std::optional<files::Stamp>& stamp, std::uint64_t current,
              std::shared_ptr<const std::vector<Mount>> mounts) {
  std::lock_guard lock(memo_lock);
  auto& kept = memo();
  // Keeps at most one memo per drive. The new one goes to the back, so when 16 other drives are
  // held the front one, stored longest ago, makes room.
  std::erase_if(kept, [&](const Memo& memo) { return memo.root == drive.root().native(); });
  if (kept.size() >= kDrivesKept) kept.erase(kept.begin());
  kept.push_back(Memo{drive.root().native(), stamp, current, std::move(mounts)});
}

// The drive's mounts, worked out once for each identity of its settings file.
std::shared_ptr<const std::vector<Mount>> shared_mounts(const Drive& drive) {
  // Read before the provider or link mounts are copied. If these are replaced meanwhile, the list
  // is filed under the old number and not used again; reading the number afterwards could file an
  // old list under the new one.
  const std::uint64_t current = generation.load();
  std::shared_ptr<const MountProvider> installed;
  {
    std::shared_lock lock(provider_lock);
    installed = provider();
  }
  if (installed) {
    // Taken before the mounts are worked out, so a list overtaken by a settings change carries the
    // older stamp and does not match the new one.
    const auto stamp = drive.settings_stamp();
    if (auto known = remembered(drive, stamp, current)) return known;
    std::vector<Mount> list = installed->mounts(drive);
    // `mount_of` takes the first match, so the deepest must come first: with mounts at "Work" and
    // "Work/Mail", the path "Work/Mail/x" belongs to the second. Mounts of equal depth keep the
    // provider's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Mount& a, const Mount& b) { return a.at.depth() > b.at.depth(); });
    auto shared = std::make_shared<const std::vector<Mount>>(std::move(list));
    remember(drive, stamp, current, shared);
    return shared;
  }
  LinkMounts links;
  {
    std::lock_guard lock(link_mounts_lock);
    links = link_mounts();
  }
  if (!links) return no_mounts();
  auto reading = drive.settings_reading();
  // Unreadable settings give no mounts for this call only: nothing is remembered, so the next call
  // reads them again.
  if (!reading) return no_mounts();
  if (auto known = remembered(drive, reading->stamp, current)) return known;
  auto shared = std::make_shared<const std::vector<Mount>>(links(drive, *reading->settings));
  remember(drive, reading->stamp, current, shared);
  return shared;
}

}  // namespace

void set_link_mounts(LinkMounts installed) {
  {
    std::lock_guard lock(link_mounts_lock);
    link_mounts() = std::move(installed);
  }
  // Must follow the installation: raising the number first would let a call file the old mounts
  // under the new number.
  forget_mounts();
}

void install_global(std::shared_ptr<const MountProvider> installed) {
  {
    std::unique_lock lock(provider_lock);
    provider() = std::move(installed);
  }
  forget_mounts();
}

void forget_mounts() {
  // Emptying the memo is not enough, as a call already under way can still add its list
  // afterwards; the raised number keeps that list from being used.
  ++generation;
  std::lock_guard lock(memo_lock);
  memo().clear();
}

std::vector<Mount> mounts(const Drive& drive) { return *shared_mounts(drive); }

std::optional<std::pair<Mount, Names>> mount_of(const Drive& drive, const VPath& path) {
  const auto list = shared_mounts(drive);
  for (const auto& mount : *list) {
    if (!vpath::starts_with_folded(path, mount.at)) continue;
    // The match ignores differences that folding removes, so the rest is cut by counting names and
    // keeps the caller's spelling. A mount at depth 2 leaves 3 names of a path of 5, and none when
    // the path is the mount's own folder.
    Names rest(path.names().begin() + static_cast<std::ptrdiff_t>(mount.at.depth()), path.names().end());
    return std::pair<Mount, Names>{mount, std::move(rest)};
  }
  return std::nullopt;
}

std::vector<Mount> mounts_below(const Drive& drive, const VPath& folder) {
  std::vector<Mount> out;
  const auto list = shared_mounts(drive);
  for (const auto& mount : *list)
    if (mount.at.depth() > folder.depth() && vpath::starts_with_folded(mount.at, folder)) out.push_back(mount);
  return out;
}

std::optional<VPath> drive_path(const VPath& at, const Names& names) { return vpath::join_all(at, names); }

// Swaps the caller's names for those the source gives in `real_names` and rebuilds the drive path
// from them under the mount's folder. None when no mount holds the path, the source gives no
// names, or a name cannot stand in a drive path.
std::optional<LivePath> live_path(const Drive& drive, const VPath& path) {
  auto found = mount_of(drive, path);
  if (!found) return std::nullopt;
  auto names = found->first.source->real_names(found->second);
  if (!names) return std::nullopt;
  auto rebuilt_path = drive_path(found->first.at, *names);
  if (!rebuilt_path) return std::nullopt;
  VPath rebuilt = std::move(*rebuilt_path);
  return LivePath{std::move(found->first), std::move(*names), std::move(rebuilt)};
}

// Asks the source on every call, without the result cache; failures are timed too.
Result<LiveEntry> stat_live(const LiveSource& source, const Names& path) {
  const auto start = now();
  auto entry = source.stat(path);
  record(source.name(), Op::stat, now() - start, entry.has_value());
  return entry;
}

std::optional<VPath> way_to_live(const Drive& drive, const VPath& path) {
  const auto below = mounts_below(drive, path);
  if (below.empty()) return std::nullopt;
  VPath out;
  const auto& names = below.front().at.names();
  // Takes as many names from the mount as the path has: "work/a" above a mount at "Work/A/Mail"
  // becomes "Work/A". The drive's root gives an empty path, which differs from none.
  for (std::size_t i = 0; i < path.depth() && i < names.size(); ++i) {
    auto next = vpath::join(out, names[i]);
    if (!next) return std::nullopt;
    out = std::move(*next);
  }
  return out;
}

}  // namespace pemrik_core::live
