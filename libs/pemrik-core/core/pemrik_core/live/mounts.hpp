// Which live sources a drive shows and where: the process-wide mount provider the desktop
// installs at start, the memo of each drive's mounts (recomputed when its settings change),
// and the lookups the drive tools use to find the mount that holds a drive path.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/live/source.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pemrik_core::live {

// Says which mounts a drive has.
struct MountProvider {
  virtual ~MountProvider() = default;
  virtual std::vector<Mount> mounts(const Drive& drive) const = 0;
};

// The mounts of a drive's links, used while no provider is installed. Installed by the
// linked-folders module; until then links show nothing.
using LinkMounts = std::function<std::vector<Mount>(const Drive&, const config::Config&)>;
void set_link_mounts(LinkMounts link_mounts);

// Replaces the installed provider and empties the mounts memo.
void install_global(std::shared_ptr<const MountProvider> provider);
void forget_mounts();

// The drive's mounts, deepest first when a provider is installed. Never fails.
std::vector<Mount> mounts(const Drive& drive);
// The mount that holds the path, and the rest of the path below the mount's folder.
std::optional<std::pair<Mount, Names>> mount_of(const Drive& drive, const VPath& path);
// The mounts strictly below a folder.
std::vector<Mount> mounts_below(const Drive& drive, const VPath& folder);
std::optional<LivePath> live_path(const Drive& drive, const VPath& path);
// The path as the first live mount below it spells it; none when no mount lies below. Tells
// a folder that exists only on the way down to live mounts.
std::optional<VPath> way_to_live(const Drive& drive, const VPath& path);
// The drive path of names inside a mount's source (counted from its root), joined name by
// name under the mount's folder; nothing when a name is not allowed in drive paths.
std::optional<VPath> drive_path(const VPath& at, const Names& names);
// The source's `stat`, timed as "stat".
Result<LiveEntry> stat_live(const LiveSource& source, const Names& path);

}  // namespace pemrik_core::live
