/*
 * Runs one two-way pass under the originals lock. It compares the last recorded manifest with a
 * fresh snapshot, turns each difference into a change stamped with a clock of counts per computer,
 * and merges those with what the store holds. The order matters: changes are staged and the local
 * files checked before this computer's manifest goes up, installing follows, and the local record
 * is written after that. A pass that stops before then leaves the old record, and the next one
 * compares against it again.
 */
#include "pemrik_core/cloud/sync.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/snapshot.hpp"
#include "pemrik_core/cloud_store/changes.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/pairing.hpp"
#include "pemrik_core/standins.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <system_error>

namespace pemrik_core::cloud {

namespace fs = std::filesystem;

namespace {

std::int64_t now_nanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return cloud_store::nanoseconds(now.tv_sec, now.tv_nsec);
}

// Staging folders of passes that never ended (the process was stopped); no other pass runs
// while this one holds the originals lock.
void remove_stale_staging(const Drive& drive) {
  auto names = cloud_store::folder_names(drive.program_folder());
  if (!names) return;
  std::vector<fs::path> stale;
  for (const auto& name : *names)
    if (cloud_store::is_temporary_name(name)) stale.push_back(drive.program_folder() / name);
  for (const auto& folder : stale) {
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link with a temporary name is left alone
    // rather than followed. Errors are ignored: a folder that can't be removed just waits for a
    // later pass.
    if (fs::is_directory(fs::symlink_status(folder, ignored))) fs::remove_all(folder, ignored);
  }
}

// The name is given to seal along with the content, so pass the one the result will be stored
// under, as both callers do.
Result<cloud_store::Bytes> sealed_manifest(const cloud_store::Key& master, std::string_view name, const cloud_store::Manifest& manifest) {
  auto sealing = cloud_store::derive_key(master, cloud_store::kSealingLabel);
  if (!sealing) return fail(sealing.error());
  return seal(*sealing, name, to_json(manifest));
}

}  // namespace

std::string device_manifest_name(std::string_view device_id) {
  return std::string(cloud_store::kDeviceManifestPrefix) + std::string(device_id);
}

Status sync(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master, const cloud_store::ProgressSink& progress) {
  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  if (auto ok = standins::check_paths(drive); !ok) return ok;
  remove_stale_staging(drive);

  auto remote = cloud_store::remote_manifest(store, master);
  if (!remote) return fail(remote.error());
  auto stored = cloud_store::read_cloud_record(drive.root());
  if (!stored) return fail(stored.error());
  // On a first pass nothing is recorded, so the base is empty and each file found here counts as
  // new.
  cloud_store::Manifest base = stored->value_or(cloud_store::Manifest{3, "", {}, {}});
  const std::uint32_t base_version = base.version;
  cloud_store::seed_changes(base);

  auto now = take_snapshot(drive, store, master, base, progress);
  if (!now) return fail(now.error());
  auto me = cloud_store::device(drive);
  if (!me) return fail(me.error());

  // Finds this computer's highest count in any clock it can see, in the store or in the record,
  // and goes one past it. With 4 in the store and 6 in the record the pass uses 7, and each change
  // it stamps shares that number.
  std::uint64_t counter = 0;
  auto count_in = [&](const cloud_store::ChangeLog& log) {
    for (const auto& [path, list] : log)
      for (const auto& change : list)
        if (auto mine = change.clock.find(me->id); mine != change.clock.end()) counter = std::max(counter, mine->second);
  };
  if (*remote) count_in((*remote)->changes);
  count_in(base.changes);
  ++counter;

  // The maps and the path set hold views and pointers into base.files and now->manifest.files, so
  // neither list may change until the loop is done. The loop writes to next, which is a separate
  // copy.
  std::map<std::string_view, const cloud_store::SavedFile*> before;
  std::map<std::string_view, const cloud_store::SavedFile*> after;
  for (const auto& file : base.files) before.emplace(file.path, &file);
  for (const auto& file : now->manifest.files) after.emplace(file.path, &file);
  std::set<std::string_view> paths;
  for (const auto& [path, file] : before) paths.insert(path);
  for (const auto& [path, file] : after) paths.insert(path);

  cloud_store::Manifest next = base;
  for (const auto& path : paths) {
    const auto b = before.find(path);
    const auto n = after.find(path);
    const cloud_store::SavedFile* was = b == before.end() ? nullptr : b->second;
    const cloud_store::SavedFile* is = n == after.end() ? nullptr : n->second;
    // The null tests come first so that the later comparisons can follow both pointers. A new
    // modification time alone is no change, and a version 1 base has each path stamped afresh.
    const bool changed = base_version == 1 || was == nullptr || is == nullptr || was->directory != is->directory ||
                         was->hash != is->hash || was->size != is->size;
    if (!changed) continue;
    // The new clock takes the highest count per computer over the changes known for this path,
    // then this pass's own. Known clocks {A:3, B:1} and {B:2}, with A now at 7, give {A:7, B:2},
    // so the change covers all those it replaces.
    cloud_store::Change change;
    if (auto list = base.changes.find(std::string(path)); list != base.changes.end())
      for (const auto& known : list->second)
        for (const auto& [id, count] : known.clock) change.clock[id] = std::max(change.clock[id], count);
    change.clock[me->id] = counter;
    if (is == nullptr) {
      // A removal has no file left to date it by, so it takes the current time, and its file is
      // left unset.
      change.at = now_nanoseconds();
    } else {
      auto real = cloud_store::restore_path(drive.root(), path);
      if (!real) return fail(real.error());
      struct stat info {};
      // A file gone since the snapshot ends the pass here, before this computer's manifest is put.
      if (::lstat(real->c_str(), &info) != 0) return fail(Error::from_errno(errno));
      change.at = cloud_store::nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
      change.file = *is;
    }
    change.device = me->name;
    next.changes[std::string(path)] = {std::move(change)};
  }
  next.synced = now->manifest.synced;
  if (auto ok = cloud_store::render_changes(next); !ok) return ok;

  cloud_store::Manifest result;
  if (*remote) {
    auto merged = merge(std::move(**remote), std::move(next));
    if (!merged) return fail(merged.error());
    result = std::move(*merged);
  } else {
    result = std::move(next);
  }

  auto folder = cloud_store::TemporaryFolder::inside(drive.program_folder());
  if (!folder) return fail(folder.error());
  if (auto ok = stage_changes(store, master, result, now->manifest.files, folder->path(), progress); !ok) return ok;
  if (auto ok = still_local(drive, now->manifest.files, &now->statuses); !ok) return ok;

  const std::string own = device_manifest_name(me->id);
  auto sealed = sealed_manifest(master, own, result);
  if (!sealed) return fail(sealed.error());
  if (auto ok = store.put_verified(own, *sealed); !ok) return ok;

  // The shared manifest name serves as a marker of version 3: when it is missing or older, one
  // with no files or changes is put there. A read error other than not-found stops the pass, so a
  // store that can't be read isn't taken for one without a marker.
  auto marker = store.get(cloud_store::kManifestName);
  bool needs_marker = false;
  if (marker) {
    auto decoded = cloud_store::decode_manifest(master, *marker);
    if (!decoded) return fail(decoded.error());
    needs_marker = decoded->version < 3;
  } else if (marker.error().is<error::NotFound>()) {
    needs_marker = true;
  } else {
    return fail(marker.error());
  }
  if (needs_marker) {
    auto sealed_marker = sealed_manifest(master, cloud_store::kManifestName, cloud_store::Manifest{3, result.synced, {}, {}});
    if (!sealed_marker) return fail(sealed_marker.error());
    if (auto ok = store.put_verified(cloud_store::kManifestName, *sealed_marker); !ok) {
      // Another computer syncing at the same time may have put its own marker in between.
      auto now_there = store.get(cloud_store::kManifestName);
      auto decoded = now_there ? cloud_store::decode_manifest(master, *now_there) : Result<cloud_store::Manifest>(fail(now_there.error()));
      // The failed put is forgiven if a version 3 marker is there now. Otherwise the put's own
      // error is returned, not that of the second read.
      if (!decoded || decoded->version < 3) return ok;
    }
  }

  std::vector<std::string> left_out;
  if (auto ok = install_changes(drive, now->manifest.files, result, folder->path(), now->records, &left_out); !ok)
    return ok;
  // What stays removed here is not recorded as here: otherwise the next pass would take its
  // absence for a new removal that knew the other computer's edit, and delete that edit
  // everywhere without a conflict copy.
  cloud_store::Manifest recorded = result;
  if (!left_out.empty()) {
    const std::set<std::string_view> away(left_out.begin(), left_out.end());
    std::erase_if(recorded.files, [&](const cloud_store::SavedFile& file) { return away.contains(file.path); });
  }
  if (auto ok = cloud_store::write_private(drive, recorded); !ok) return ok;
  // Only a shortcut for the next pass: an older record left in place names files as read too.
  (void)write_statuses(drive, now->statuses);

  // The other computers by their device names: this one's own changes, and those from before
  // the copy kept a change log (whose computer isn't known), name nobody else.
  std::set<std::string> names;
  for (const auto& [path, list] : result.changes)
    for (const auto& change : list)
      if (change.device != me->name && change.device != cloud_store::kAnotherComputer) names.insert(change.device);
  // The set gives sorted names without repeats: Desk and Air become "Air, Desk".
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  if (joined.empty()) joined = "the cloud copy";
  auto entry = activity::Event::owner("cloud_sync", "Synced " + me->name + " with " + joined, {});
  if (auto ok = activity::record(drive, std::move(entry)); !ok) return ok;

  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  if (settings->storage.drive_id) {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    if (auto ok = pairing::expire(store, *settings->storage.drive_id, clock.tv_sec); !ok) return ok;
  }
  return {};
}

}  // namespace pemrik_core::cloud
