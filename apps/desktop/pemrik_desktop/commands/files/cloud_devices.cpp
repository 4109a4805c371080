#include "pemrik_desktop/commands/files/cloud_devices.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop/commands/files/cloud_copy.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/pairing.hpp"
#include "pemrik_core/unicode.hpp"

#include <filesystem>
#include <system_error>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
namespace cloud = pemrik_core::cloud;
using pemrik_core::Drive;
using pemrik_core::config::StorageLocation;
using pemrik_core::config::StorageProvider;

// A folder dialog's answer: the folder chosen, none when closed, or the shell's sentence.
using Chosen = std::expected<std::optional<fs::path>, std::string>;

// The two layers keep three outcomes apart: the outer `expected` fails with the shell's sentence,
// and the inner optional is empty when the dialog was closed. Callers test both, in that order,
// before dereferencing twice.
Chosen choose(Desktop& desktop, std::string_view title) {
  auto chosen = desktop.app().choose_folder(title);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::nullopt;
  return fs::path(**chosen);
}

// A path on Linux may hold bytes that aren't UTF-8, which JSON text can't carry, so it goes
// through `valid_utf8` before it is quoted.
std::string shown(const fs::path& folder) { return json_string(pemrik_core::unicode::valid_utf8(folder.string())); }

// Exactly 32 hexadecimal digits, in either case. An id written with hyphens is refused: at 36
// characters it already fails the length test.
bool hex_id(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// A folder a drive may be written into: missing, or holding nothing at all.
std::expected<void, std::string> empty_or_missing(const fs::path& folder) {
  std::error_code failed;
  // `exists` answers false both for a missing path and for a failed lookup. Only the failed lookup
  // leaves `failed` set, so a folder that can't be checked isn't taken for a missing one.
  if (!fs::exists(folder, failed)) {
    if (failed) return std::unexpected(err(failed));
    return {};
  }
  fs::directory_iterator entries(folder, failed);
  if (failed) return std::unexpected(err(failed));
  // A fresh iterator equals the end iterator only when there are no entries. It skips just `.` and
  // `..`, so a single hidden file makes the folder count as not empty. A path that is a plain file
  // has already failed when the iterator was opened.
  if (entries != fs::directory_iterator()) return std::unexpected(std::string(kChooseEmptyFolder));
  return {};
}

// The drive folder of a first run, refused while an encrypted drive belongs there.
std::expected<fs::path, std::string> first_run_folder(const AppState& state) {
  auto real = pemrik_core::drive::real_root(state.root);
  if (!real) return std::unexpected(err(real.error()));
  std::error_code failed;
  // The image is looked for from the resolved root, while the caller gets `state.root` as it
  // stands.
  if (fs::exists(pemrik_core::drive::encrypted_image(*real), failed)) return std::unexpected(std::string(kUnlockFirst));
  return state.root;
}

// Sets this computer up on the cloud copy of another computer's drive. Every dialog comes
// first and before the configuration-edit lock, so a dialog left open holds nothing up and a
// cancelled setup changes nothing.
Answer setup_cloud(Desktop& desktop, const Arguments& args) {
  const auto choice = args.get<CloudChoice>("choice");
  const auto code = args.get<std::string>("code");
  const bool recovery = args.get<bool>("recovery");
  const auto device_name = args.get<std::string>("deviceName");
  const bool welcome = args.get<bool>("welcome");
  AppState& state = desktop.state();

  if (!choice.settings.drive_id) return Answer::error(std::string(kNoSetupDriveId));
  const std::string id = *choice.settings.drive_id;
  if (!hex_id(id)) return Answer::error(std::string(kBadSetupDriveId));

  fs::path folder;
  // A first run uses the app's own root without a dialog; otherwise the user picks the folder, and
  // closing the dialog ends the setup with a null answer.
  if (welcome) {
    auto root = first_run_folder(state);
    if (!root) return Answer::error(root.error());
    folder = *root;
  } else {
    auto chosen = choose(desktop, kSetupFolderDialog);
    if (!chosen) return Answer::error(chosen.error());
    if (!*chosen) return Answer::null();
    folder = **chosen;
  }
  // Checked ahead of the second dialog, so a folder already in use is refused before the user is
  // asked for the copied bucket.
  if (auto empty = empty_or_missing(folder); !empty) return Answer::error(empty.error());
  const bool bucket = choice.settings.provider == StorageProvider::S3;
  std::optional<fs::path> carried;
  if (!bucket) {
    auto chosen = choose(desktop, kCopiedBucketDialog);
    if (!chosen) return Answer::error(chosen.error());
    if (!*chosen) return Answer::null();
    carried = **chosen;
  }

  auto work = state.work.lock();
  const auto& secrets = *state.secrets;
  auto source =
      bucket ? cloud_store(choice.settings, id, bucket_sign_in(choice.credentials), secrets) : stand_in_store(*carried);
  if (!source) return Answer::error(source.error());

  // Both ways end in the same kind of key. A recovery key is parsed from the typed text alone,
  // while a pairing code has to be redeemed against the source store, with the current time.
  auto key = recovery ? pemrik_core::cloud_store::parse_recovery_key(code)
                      : pemrik_core::pairing::redeem(**source, id, code, desktop.clock().unix_seconds());
  if (!key) return Answer::error(err(key.error()));
  // Tried on the store before it is kept: a recovery key can be well formed and still belong to
  // another drive, and it would then be stored under this drive's id.
  if (auto opens = pemrik_core::cloud_store::check_cloud_key(**source, *key); !opens)
    return Answer::error(err(opens.error()));

  // The key, and below it any bucket sign-in, is kept under an item named after the drive id,
  // ahead of the pull. A failure further down returns without removing them.
  if (auto kept = secrets.set(cloud_key_item(id), pemrik_core::cloud_store::recovery_key(*key)); !kept)
    return Answer::error(err(kept.error()));
  if (choice.credentials)
    if (auto kept = secrets.set(cloud_sign_in_item(id), pemrik_sync::s3::to_json(*bucket_sign_in(choice.credentials)));
        !kept)
      return Answer::error(err(kept.error()));

  if (!bucket) {
    auto own = cloud_folder(id);
    if (!own) return Answer::error(own.error());
    auto target = stand_in_store(*own);
    if (!target) return Answer::error(target.error());
    if (auto copied = cloud::copy_provider(**source, **target, *key); !copied)
      return Answer::error(err(copied.error()));
  }
  // Closes the source before the store is opened anew from the chosen settings. The `expected`
  // still holds a value, but an empty pointer, so `**source` must not be used past this point.
  source->reset();

  auto store = cloud_store(choice.settings, id, bucket_sign_in(choice.credentials), secrets);
  if (!store) return Answer::error(store.error());
  auto drive = cloud::pull_standins(**store, *key, folder, storage_progress(desktop.app()));
  if (!drive) return Answer::error(err(drive.error()));

  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  // The pulled configuration is given the storage settings chosen here. The location has to be set
  // after this assignment, which would otherwise overwrite it with the form's value; `add_device`
  // refuses a drive whose location isn't Cloud.
  settings->storage = choice.settings;
  settings->storage.location = StorageLocation::Cloud;
  if (auto saved = drive->save_config(*settings); !saved) return Answer::error(err(saved.error()));
  if (auto named = pemrik_core::cloud_store::set_device_name(*drive, device_name); !named)
    return Answer::error(err(named.error()));
  return Answer::value(shown(folder));
}

// Makes a one-time pairing code for another computer, after a sync so it starts from this
// state. A task on the app's clock removes the invitation once it has expired.
Answer add_device(Desktop& desktop, const Arguments& args) {
  const auto device_name = args.get<std::string>("deviceName");
  auto work = desktop.state().work.lock();
  return with_drive(desktop, [&](const Drive& drive) {
    // Copied out of the state so that the task below can capture it and use it after this call has
    // returned.
    const auto secrets = desktop.state().secrets;
    auto settings = drive.config();
    if (!settings) return Answer::error(err(settings.error()));
    if (settings->storage.location != StorageLocation::Cloud) return Answer::error(std::string(kCloudFirst));
    auto id = cloud_identity(drive, false);
    if (!id) return Answer::error(id.error());
    auto key = cloud_key(*secrets, *id, false);
    if (!key) return Answer::error(key.error());
    // Read again instead of reusing the first copy, so the store is opened with the settings as
    // they stand once the drive's identity is settled.
    settings = drive.config();
    if (!settings) return Answer::error(err(settings.error()));
    auto store = cloud_store(settings->storage, *id, std::nullopt, *secrets);
    if (!store) return Answer::error(store.error());
    // Named before the sync, so that the same pass can carry the name. The sync's progress
    // callback is empty: nothing is reported to the window meanwhile.
    if (auto named = pemrik_core::cloud_store::set_device_name(drive, device_name); !named)
      return Answer::error(err(named.error()));
    if (auto synced = cloud::sync(drive, **store, *key, [](const pemrik_core::cloud_store::Progress&) {}); !synced)
      return Answer::error(err(synced.error()));
    auto invitation = pemrik_core::pairing::create(**store, *id, *key, desktop.clock().unix_seconds());
    if (!invitation) return Answer::error(err(invitation.error()));
    // The code's life counts from now, however long the task waits for a worker.
    const auto expires = desktop.clock().now() + kPairingLifetime;

    settings = drive.config();
    if (!settings) return Answer::error(err(settings.error()));
    // The task outlives this call by up to 900 seconds, so it owns copies of the settings, the id
    // and the secrets pointer, and opens a store of its own when it wakes. `desktop` is held by
    // reference and has to outlive the task.
    desktop.pool().submit([&desktop, storage = settings->storage, id = *id, secrets, expires] {
      // False means the app is stopping; the task then ends at once, so that closing the app
      // needn't wait out the rest of the 15 minutes.
      if (!desktop.clock().sleep_until(expires, desktop.stopping())) return;
      auto store = cloud_store(storage, id, std::nullopt, *secrets);
      // Nobody is waiting for an answer by now, so a store that doesn't open or a failed removal
      // is dropped.
      if (store) (void)pemrik_core::pairing::expire(**store, id, desktop.clock().unix_seconds());
    });
    return Answer::value(pemrik_core::pairing::to_json(*invitation));
  });
}

// Writes a whole, independent drive (originals included) from a cloud copy into an empty
// folder; the open drive and the keychain are left alone. The dialogs come before the lock.
Answer restore_cloud(Desktop& desktop, const Arguments& args) {
  const auto typed_key = args.get<std::string>("recoveryKey");
  const auto choice = args.maybe<CloudChoice>("choice");
  // Parsed before the dialogs, so a mistyped key is reported without making the user choose
  // folders first.
  auto key = pemrik_core::cloud_store::parse_recovery_key(typed_key);
  if (!key) return Answer::error(err(key.error()));
  if (choice && !choice->settings.drive_id) return Answer::error(std::string(kNoRestoreDriveId));
  std::optional<fs::path> copy_folder;
  if (!choice) {
    auto chosen = choose(desktop, kCopyFolderDialog);
    if (!chosen) return Answer::error(chosen.error());
    if (!*chosen) return Answer::null();
    copy_folder = **chosen;
  }
  auto target = choose(desktop, kRestoreFolderDialog);
  if (!target) return Answer::error(target.error());
  if (!*target) return Answer::null();

  auto work = desktop.state().work.lock();
  auto store = choice ? cloud_store(choice->settings, *choice->settings.drive_id, bucket_sign_in(choice->credentials),
                                    *desktop.state().secrets)
                      : stand_in_store(*copy_folder);
  if (!store) return Answer::error(store.error());
  auto drive = cloud::pull(**store, *key, **target, storage_progress(desktop.app()));
  if (!drive) return Answer::error(err(drive.error()));
  if (auto finished = finish_restore(*drive); !finished) return Answer::error(finished.error());
  return Answer::value(shown(**target));
}

}  // namespace

void add_cloud_device_commands(Bodies& bodies) {
  bodies.add("setup_cloud", {setup_cloud});
  bodies.add("add_device", {add_device, true});
  bodies.add("restore_cloud", {restore_cloud});
}

}  // namespace pemrik_desktop
