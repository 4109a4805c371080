#include "pemrik_core/cloud/push.hpp"

#include "pemrik_core/cloud/snapshot.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/standins.hpp"

#include <set>

namespace pemrik_core::cloud {

Status push(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master, const cloud_store::ProgressSink& progress) {
  auto devices = store.inventory(cloud_store::kDeviceManifestPrefix);
  if (!devices) return fail(devices.error());
  if (!devices->empty()) return sync(drive, store, master, progress);
  if (!drive.is_open()) return fail(error::Closed{});
  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  if (auto ok = standins::check_paths(drive); !ok) return ok;

  auto previous = cloud_store::remote_manifest(store, master);
  if (!previous) return fail(previous.error());
  auto taken = take_snapshot(drive, store, master, *previous, progress);
  if (!taken) return fail(taken.error());
  const cloud_store::Manifest* manifest = &taken->manifest;

  auto sealing = cloud_store::derive_key(master, cloud_store::kSealingLabel);
  if (!sealing) return fail(sealing.error());
  const std::string text = to_json(*manifest);
  auto sealed = seal(*sealing, cloud_store::kManifestName, text);
  if (!sealed) return fail(sealed.error());
  if (auto ok = store.put_verified(cloud_store::kManifestName, *sealed); !ok) return ok;

  // The record of this computer names the new copy before any old object goes, so it never
  // names an object the store no longer holds, even when the work stops half way.
  if (!drive.is_open()) return fail(error::Closed{});
  if (auto ok = cloud_store::write_private(drive, *manifest); !ok) return ok;

  std::set<std::string, std::less<>> keep{std::string(cloud_store::kManifestName)};
  for (const auto& file : manifest->files)
    for (const auto& piece : file.objects) keep.insert(piece.key);
  // What the store held is the listing the snapshot began with and the pieces it uploaded,
  // which are all kept: a store only this computer writes needs no second listing.
  std::vector<cloud_store::Object> listed;
  if (taken->listed) {
    listed = std::move(*taken->listed);
  } else {
    auto fresh = store.inventory("");
    if (!fresh) return fail(fresh.error());
    listed = std::move(*fresh);
  }
  for (const auto& object : listed) {
    if (keep.contains(object.key) || std::string_view(object.key).starts_with(cloud_store::kPairingPrefix)) continue;
    if (auto ok = store.remove(object.key); !ok) return ok;
  }
  // The statuses only spare the next push some reading: a record that could not be written
  // leaves the older one, which still only names files as they were read.
  (void)write_statuses(drive, taken->statuses);
  return {};
}

}  // namespace pemrik_core::cloud
