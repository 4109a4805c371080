/*
 * Works out where a copy belongs below the mirror folder and moves an existing copy there.
 * file_place climbs the recorded folders into a list of raw names, folder_of makes a path of all
 * but the last, and place settles the file name by moving the recorded copy, adopting a matching
 * file or choosing a free name. follow_folders takes recorded files through these steps and then
 * calls tidy. It rewrites a record only after its move succeeded, so a failed one still differs
 * and is tried again at the next call. The folders in DriveState must be up to date first, since
 * each place is derived from them.
 */
#include "pemrik_sync/gdrive/placement.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace pemrik_sync::gdrive {
namespace {

namespace vpath = pemrik_core::vpath;
using How = FetchKind::How;

constexpr std::size_t kNameBytes = 150;
constexpr std::size_t kDeepest = 64;

std::optional<pemrik_core::disk::Metadata> on_disk(const pemrik_core::Drive& drive, const VPath& path) {
  return pemrik_core::disk::metadata(drive.disk(), drive.os_path(path), /*follow_links=*/true);
}

// NFC comes before lowering, so a composed and a decomposed accent compare equal as well as two
// letter cases.
std::string folded(std::string_view text) { return pemrik_core::unicode::lower(vpath::nfc(text)); }

// Whether the file at the target is the copy the record or the plan describes, moved there
// by hand or by a run that stopped before recording it.
bool moved_copy(const pemrik_core::disk::Metadata& target, std::string_view modified,
                std::optional<std::uint64_t> size) {
  // The disk time is in whole seconds, so the fraction of the recorded time is floored away:
  // 10:00:05.789 matches a file stamped 10:00:05. An unreadable time or a negative disk time
  // matches nothing.
  const auto at = pemrik_core::ingest::dates::rfc3339(modified);
  if (!at || target.modified_seconds < 0) return false;
  if (std::chrono::floor<std::chrono::seconds>(*at).time_since_epoch().count() != target.modified_seconds)
    return false;
  // When no size is known, the time alone decides.
  return !size || *size == target.size;
}

Result<VPath> unique(const pemrik_core::Drive& drive, const VPath& folder, std::string_view clean,
                     const Claimed* claimed) {
  // Left unset when nothing is claimed. The lambda captures the local pointer by reference, so it
  // must not outlive this call.
  std::function<bool(std::string_view)> in_flight;
  if (claimed && !claimed->empty()) in_flight = [&](std::string_view path) { return claimed->contains(std::string(path)); };
  auto free = pemrik_core::filing::unique_child(drive, folder, clean, nullptr, in_flight);
  if (!free) return fail(free.error());
  return free;
}

// One file reached through two spellings that differ in letter case: each differing name is
// renamed through a temporary name, so a disk that ignores case still takes the new spelling.
Status rename_in_place(const pemrik_core::Drive& drive, const VPath& old_path, const VPath& target) {
  // The prefix holds the new spelling of the levels already done, so each deeper rename starts in
  // a folder that has its final name. From Docs/a.txt to docs/A.txt, Docs first becomes docs, then
  // docs/a.txt becomes docs/A.txt.
  VPath prefix;
  const auto& olds = old_path.names();
  const auto& news = target.names();
  for (std::size_t i = 0; i < std::min(olds.size(), news.size()); ++i) {
    if (olds[i] != news[i]) {
      auto from = vpath::join(prefix, olds[i]);
      auto through = vpath::join(prefix, news[i] + ".pemrik-rename");
      auto to = vpath::join(prefix, news[i]);
      if (!from || !through || !to) return fail(!from ? from.error() : !through ? through.error() : to.error());
      if (auto moved = pemrik_core::filing::move_file(drive, *from, *through); !moved) return fail(moved.error());
      if (auto moved = pemrik_core::filing::move_file(drive, *through, *to); !moved) return fail(moved.error());
    }
    auto grown = vpath::join(prefix, news[i]);
    if (!grown) return fail(grown.error());
    prefix = std::move(*grown);
  }
  return {};
}

}  // namespace

Place file_place(const DriveState& state, const std::optional<std::string>& parent, std::string_view saved) {
  // Names are gathered from the file upwards and reversed at the end. With "Plans" inside "Work"
  // inside the root, a file x.txt gathers Plans, Work and ends as Work, Plans, x.txt; if "Work" is
  // not recorded, the result is Shared with me, Plans, x.txt.
  Place names;
  bool in_drive = false;
  std::optional<std::string> current = parent;
  while (current) {
    if (state.root_id && *state.root_id == *current) {
      in_drive = true;
      break;
    }
    const auto found = state.folders.find(*current);
    if (found == state.folders.end()) break;
    names.push_back(found->second.name);
    // Also ends the climb when recorded parents form a loop. The names gathered so far are kept,
    // below "Shared with me".
    if (names.size() > kDeepest) break;
    current = found->second.parent;
  }
  std::reverse(names.begin(), names.end());
  if (!in_drive) names.insert(names.begin(), std::string(kSharedWithMe));
  names.emplace_back(saved);
  return names;
}

Result<VPath> folder_of(const VPath& root, const Place& place) {
  VPath folder = root;
  // Written as i + 1 so that an empty place gives the root; size() - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < place.size(); ++i) {
    auto joined = vpath::join(folder, pemrik_core::naming::sanitize(place[i], kNameBytes));
    if (!joined) return fail(joined.error());
    folder = std::move(*joined);
  }
  return folder;
}

Result<VPath> place(const pemrik_core::Drive& drive, const DriveState& state, const FileInfo* existing,
                    const Planned* planned, const VPath& folder, std::string_view saved,
                    const Claimed* claimed) {
  const std::string clean = pemrik_core::naming::sanitize(saved, kNameBytes);
  auto target = vpath::join(folder, clean);
  if (!target) return fail(target.error());
  std::optional<VPath> old_path;
  if (existing) {
    if (auto parsed = vpath::parse(existing->path)) old_path = std::move(*parsed);
  }
  // A recorded path that does not parse counts like a copy that is gone, and the second half of
  // the method decides.
  const auto old_info = old_path ? on_disk(drive, *old_path) : std::nullopt;
  if (old_info) {
    if (*old_path == *target) return *target;
    const auto target_info = on_disk(drive, *target);
    // The same file under another spelling of its letters: renamed where it is. A hard link
    // under another name is moved as any other copy.
    if (target_info && target_info->device == old_info->device && target_info->inode == old_info->inode &&
        folded(old_path->str()) == folded(target->str())) {
      if (auto renamed = rename_in_place(drive, *old_path, *target); !renamed) return fail(renamed.error());
      return *target;
    }
    // The target name may belong to a different file, so the copy moves to a free name in the
    // folder and callers must record the path returned, not the one they expected.
    auto free = unique(drive, folder, clean, claimed);
    if (!free) return fail(free.error());
    if (auto moved = pemrik_core::filing::move_file(drive, *old_path, *free); !moved) return fail(moved.error());
    return free;
  }

  // No copy where a record says: a file at the target that is this copy (moved there, or
  // left by a run that ended before recording it) is taken over, unless a record or a
  // download in flight has that name.
  const auto target_info = on_disk(drive, *target);
  if (target_info && target_info->is_file() && !(claimed && claimed->contains(target->str()))) {
    const std::string wanted = folded(target->str());
    // Compared without letter case, so a record that spells the name differently also keeps its
    // file from being taken over.
    const bool recorded = std::any_of(state.files.begin(), state.files.end(),
                                      [&](const auto& entry) { return folded(entry.second.path) == wanted; });
    if (!recorded) {
      bool same = existing && moved_copy(*target_info, existing->modified, existing->size);
      // The record is tried first, then the version about to be fetched, since the file may match
      // the newer one. A size text that is not a plain number leaves the time alone to decide.
      if (!same && planned) {
        same = moved_copy(*target_info, planned->file.modifiedTime,
                          planned->file.size ? size_number(*planned->file.size) : std::nullopt);
      }
      if (same) return *target;
    }
  }
  return unique(drive, folder, clean, claimed);
}

void tidy(const pemrik_core::Drive& drive, const VPath& root, const std::optional<VPath>& old_path,
          const VPath& new_path) {
  if (!old_path || *old_path == new_path) return;
  for (auto folder = vpath::parent(*old_path); folder; folder = vpath::parent(*folder)) {
    // The depth test stops the climb at the mirror folder, and the prefix test stops it for a
    // recorded path elsewhere. With the mirror at M, a move out of M/a/b tries M/a/b, then M/a,
    // and ends at M.
    if (folder->depth() <= root.depth() || !vpath::starts_with(*folder, root)) return;
    const auto real = drive.os_path(*folder);
    const auto info = pemrik_core::disk::metadata(drive.disk(), real);
    if (!info || !info->is_folder()) return;
    // A folder that could not be removed still stands in its parent, so trying the levels above
    // would be pointless.
    if (!pemrik_core::files::remove_beneath(drive.root(), real, /*folder=*/true)) return;
  }
}

bool follow_folders(const pemrik_core::Drive& drive, const VPath& root, DriveState& state,
                    pemrik_core::filing::Report& report) {
  bool changed = false;
  std::vector<std::string> ids;
  for (const auto& [id, info] : state.files) ids.push_back(id);
  for (const auto& id : ids) {
    FileInfo& info = state.files.at(id);
    if (!info.parent) continue;
    Place now = file_place(state, info.parent, info.name);
    // Raw names are compared, so a file whose place is unchanged costs no disk access.
    if (now == info.place) continue;
    std::optional<VPath> old_path;
    if (auto parsed = vpath::parse(info.path)) old_path = std::move(*parsed);
    auto folder = folder_of(root, now);
    // Both branches below replace this starting error, so its empty text reaches no warning.
    Result<VPath> moved = fail(error::Api{""});
    if (folder) moved = place(drive, state, &info, nullptr, *folder, info.name);
    else moved = fail(folder.error());
    if (!moved) {
      report.warnings.push_back(fmt::format("{}: {}", info.name, moved.error().message()));
      continue;
    }
    // Needs the path from before the move, so old_path is parsed before the record is overwritten
    // below.
    tidy(drive, root, old_path, *moved);
    info.path = moved->str();
    info.place = std::move(now);
    changed = true;
  }
  return changed;
}

}  // namespace pemrik_sync::gdrive
