#include "pemrik_core/recall/candidates.hpp"

#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <utility>

namespace pemrik_core::recall {
namespace {

// The tree keeps a pointer to its filter, which a recall leaves empty.
const walk::FileFilter kNoFilter;

// The path asked for spelled as the live mount holding it spells its own folder.
std::optional<VPath> mount_spelled(const std::pair<live::Mount, live::Names>& holder) {
  VPath spelled = holder.first.at;
  for (const auto& name : holder.second) {
    auto next = vpath::join(spelled, name);
    if (!next) return std::nullopt;
    spelled = std::move(*next);
  }
  return spelled;
}

}  // namespace

Result<RecallRoot> recall_root(const Drive& drive, const Access& access, const RecallOptions& options) {
  const auto resolved = disk::resolve(drive.disk(), options.path);
  RecallRoot out;
  out.holder = live::mount_of(drive, options.path);
  const std::optional<VPath> spelled = out.holder ? mount_spelled(*out.holder) : std::nullopt;
  out.resolved = resolved.has_value();
  out.root = resolved ? *resolved : spelled.value_or(options.path);
  if (!access.can_see_in(drive, out.root)) return fail(disk::not_found(options.path));
  return out;
}

Result<CandidateFiles> candidate_files(const Drive& drive, const Access& access, const RecallOptions& options,
                                       const RecallRoot& where) {
  const auto& holder = where.holder;
  CandidateFiles out;

  // A folder found only inside a live mount has files here only when the mount is a linked
  // folder read in place.
  const auto settings = drive.config();
  const auto linked = [&](const VPath& mount) { return settings && in_place::folder_link(*settings, mount); };
  if (where.resolved || !holder || linked(holder->first.at)) {
    // The files' times are read from the descriptors their texts are read through, not from
    // the listing: a plain text file is left by its name below its folder's descriptor.
    auto found =
        walk::candidate_tree(drive, access, where.root, nullptr, kNoFilter, options.include_archive, false, true);
    if (!found) return std::unexpected(found.error());
    out.tree = std::move(*found);
    out.tree->in_place_by_name = true;
  }
  for (const auto& mount : live::mounts_below(drive, where.root))
    if (access.can_search_in(drive, mount.at, options.include_archive) && !linked(mount.at))
      out.unsearched.push_back(mount.at);
  if (holder && access.can_search_in(drive, where.root, options.include_archive) && !linked(holder->first.at))
    out.unsearched.push_back(holder->first.at);
  return out;
}

}  // namespace pemrik_core::recall
