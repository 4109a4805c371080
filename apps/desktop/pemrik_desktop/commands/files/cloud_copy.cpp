#include "pemrik_desktop/commands/files/cloud_copy.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/commands/files/opening.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/standins.hpp"

namespace pemrik_desktop {
namespace {

using pemrik_core::Drive;
using pemrik_core::config::StorageLocation;
using pemrik_core::config::StorageSettings;
namespace cloud = pemrik_core::cloud;
namespace s3 = pemrik_sync::s3;

// Whether the copy would live in another store: the drive id is the same on both sides.
bool other_store(const StorageSettings& a, const StorageSettings& b) {
  return a.provider != b.provider || a.endpoint != b.endpoint || a.region != b.region || a.bucket != b.bucket ||
         a.addressing != b.addressing;
}

// Writes a small sealed object into the chosen store, reads it back and removes it; nothing
// is saved, in the settings or in the keychain.
Answer test_store(Desktop& desktop, const Drive& drive, const CloudChoice& choice) {
  auto settings = drive.config();
  if (!settings) return Answer::error(err(settings.error()));
  std::string id;
  if (settings->storage.drive_id) {
    id = *settings->storage.drive_id;
  } else {
    auto fresh = pemrik_core::cloud_store::new_drive_id();
    if (!fresh) return Answer::error(err(fresh.error()));
    id = *fresh;
  }
  auto store = cloud_store(choice.settings, id, bucket_sign_in(choice.credentials), *desktop.state().secrets);
  if (!store) return Answer::error(store.error());
  if (auto ok = cloud::test_connection(**store); !ok) return Answer::error(err(ok.error()));
  return Answer::null();
}

// Uploads the drive to the chosen store (or again to its own), copying the cloud copy over
// first when it moves between stores. The settings say "cloud" only once the upload is done
// and the sign-in kept; a failed settings write puts the sign-in back as it was.
Answer move_drive_to_cloud(Desktop& desktop, const Drive& drive, const std::optional<CloudChoice>& choice) {
  const auto& secrets = *desktop.state().secrets;
  auto id = cloud_identity(drive, true);
  if (!id) return Answer::error(id.error());
  auto settings = drive.config();
  if (!settings) return Answer::error(err(settings.error()));
  const StorageSettings current = settings->storage;
  StorageSettings target = choice ? choice->settings : current;
  target.drive_id = *id;
  target.location = StorageLocation::Cloud;
  const auto credentials = choice ? bucket_sign_in(choice->credentials) : std::nullopt;

  auto store = cloud_store(target, *id, credentials, secrets);
  if (!store) return Answer::error(store.error());
  // Names and sizes are enough to tell an empty store: listing with hashes reads every object.
  auto held = (*store)->inventory("");
  if (!held) return Answer::error(err(held.error()));
  auto key = cloud_key(secrets, *id, held->empty() && current.location != StorageLocation::Cloud);
  if (!key) return Answer::error(key.error());

  if (current.location == StorageLocation::Cloud && other_store(target, current)) {
    auto from = cloud_store(current, *id, std::nullopt, secrets);
    if (!from) return Answer::error(from.error());
    if (auto copied = cloud::copy_provider(**from, **store, *key); !copied) return Answer::error(err(copied.error()));
  }
  if (auto pushed = cloud::push(drive, **store, *key, storage_progress(desktop.app())); !pushed)
    return Answer::error(err(pushed.error()));

  const std::string item = cloud_sign_in_item(*id);
  auto before = secrets.get(item);
  if (!before) return Answer::error(err(before.error()));
  if (credentials && target.provider == pemrik_core::config::StorageProvider::S3)
    if (auto kept = secrets.set(item, s3::to_json(*credentials)); !kept) return Answer::error(err(kept.error()));

  settings->storage = target;
  if (auto saved = drive.save_config(*settings); !saved) {
    auto restored = *before ? secrets.set(item, **before) : secrets.remove(item);
    if (!restored) return Answer::error(err(restored.error()));
    return Answer::error(err(saved.error()));
  }
  return Answer::null();
}

Answer move_to_cloud(Desktop& desktop, const Arguments& args) {
  const auto choice = args.maybe<CloudChoice>("choice");
  auto work = desktop.state().work.lock();
  return with_drive(desktop, [&](const Drive& drive) {
    if (choice && choice->test_only) return test_store(desktop, drive, *choice);
    return move_drive_to_cloud(desktop, drive, choice);
  });
}

// Brings every cloud-only original back, then switches the drive to this computer, keeping
// the cloud copy or deleting it. The drive id and the keychain items stay.
Answer move_to_mac(Desktop& desktop, const Arguments& args) {
  const bool delete_cloud = args.maybe<bool>("deleteCloud").value_or(false);
  auto work = desktop.state().work.lock();
  return with_drive(desktop, [&](const Drive& drive) {
    if (auto here = download_originals(desktop.app(), drive, pemrik_core::VPath()); !here)
      return Answer::error(here.error());
    if (delete_cloud) {
      auto id = cloud_identity(drive, false);
      if (!id) return Answer::error(id.error());
      auto settings = drive.config();
      if (!settings) return Answer::error(err(settings.error()));
      auto store = cloud_store(settings->storage, *id, std::nullopt, *desktop.state().secrets);
      if (!store) return Answer::error(store.error());
      if (auto moved = cloud::move_to_mac(drive, **store, true); !moved) return Answer::error(err(moved.error()));
      return Answer::null();
    }
    auto guard = pemrik_core::standins::lock(drive);
    if (!guard) return Answer::error(err(guard.error()));
    if (auto switched = cloud::switch_to_mac(drive); !switched) return Answer::error(err(switched.error()));
    return Answer::null();
  });
}

// The master key in recovery-key form, once per key and keychain.
Answer storage_recovery_key(Desktop& desktop) {
  auto work = desktop.state().work.lock();
  return with_drive(desktop, [&](const Drive& drive) {
    const auto& secrets = *desktop.state().secrets;
    auto id = cloud_identity(drive, false);
    if (!id) return Answer::error(id.error());
    auto shown = secrets.get(recovery_shown_item(*id));
    if (!shown) return Answer::error(err(shown.error()));
    if (*shown) return Answer::error(std::string(kRecoveryKeyShown));
    auto key = cloud_key(secrets, *id, false);
    if (!key) return Answer::error(key.error());
    if (auto noted = secrets.set(recovery_shown_item(*id), "yes"); !noted) return Answer::error(err(noted.error()));
    return Answer::value(json_string(pemrik_core::cloud_store::recovery_key(*key)));
  });
}

// Frees space on this computer when the originals settings ask for it: the least recently
// opened originals the cloud copy holds give way to stand-ins, down to the limit.
std::optional<std::string> free_space(const Drive& drive, pemrik_core::cloud_store::ObjectStore& store,
                                      const pemrik_core::cloud_store::Key& key) {
  auto status = pemrik_core::standins::status(drive);
  if (!status) return err(status.error());
  if (!status->settings.optimize) return std::nullopt;
  if (auto freed = pemrik_core::standins::enforce(drive, store, key); !freed) return err(freed.error());
  return std::nullopt;
}

}  // namespace

std::optional<s3::Credentials> bucket_sign_in(const std::optional<BucketCredentials>& given) {
  if (!given) return std::nullopt;
  return s3::Credentials{given->access_key, given->secret};
}

std::optional<std::string> sync_cloud(Desktop& desktop, const Drive& drive) {
  const auto& secrets = *desktop.state().secrets;
  auto settings = drive.config();
  if (!settings) return err(settings.error());
  if (settings->storage.location != StorageLocation::Cloud) return std::nullopt;
  auto id = cloud_identity(drive, false);
  if (!id) return id.error();
  auto key = cloud_key(secrets, *id, false);
  if (!key) return key.error();
  settings = drive.config();
  if (!settings) return err(settings.error());
  auto store = cloud_store(settings->storage, *id, std::nullopt, secrets);
  if (!store) return store.error();
  if (auto synced = cloud::sync(drive, **store, *key, storage_progress(desktop.app())); !synced)
    return err(synced.error());
  return free_space(drive, **store, *key);
}

void add_cloud_copy_commands(Bodies& bodies) {
  bodies.add("move_to_cloud", {move_to_cloud, true});
  bodies.add("move_to_mac", {move_to_mac, true});
  bodies.add("storage_recovery_key",
             {[](Desktop& desktop, const Arguments&) { return storage_recovery_key(desktop); }, true});
  bodies.add("sync_cloud_now", {[](Desktop& desktop, const Arguments&) {
                                  auto work = desktop.state().work.lock();
                                  return with_drive(desktop, [&](const Drive& drive) {
                                    if (auto failed = sync_cloud(desktop, drive))
                                      return Answer::error(std::move(*failed));
                                    return Answer::null();
                                  });
                                },
                                true});
}

}  // namespace pemrik_desktop
