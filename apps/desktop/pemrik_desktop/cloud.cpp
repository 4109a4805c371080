#include "pemrik_desktop/cloud.hpp"

#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/user_folders.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using pemrik_core::cloud_store::Key;
using pemrik_core::cloud_store::ObjectStore;
using StoreAnswer = std::expected<std::unique_ptr<ObjectStore>, std::string>;

}  // namespace

// The drive id is appended as it stands: for the id "ab12" the key item is "cloud:key:ab12".
// Changing a prefix would leave items saved earlier unfound.
std::string cloud_key_item(std::string_view drive_id) { return "cloud:key:" + std::string(drive_id); }
std::string cloud_sign_in_item(std::string_view drive_id) { return "cloud:s3:" + std::string(drive_id); }
std::string recovery_shown_item(std::string_view drive_id) { return "cloud:recovery-shown:" + std::string(drive_id); }

std::expected<fs::path, std::string> stand_in_root() {
  auto data = pemrik_core::user_folders::data();
  if (!data) return std::unexpected(std::string(kNoApplicationFolder));
  return *data / "cloud-stand-in";
}

// The id goes through the virtual path rules before it becomes a folder name, and an id they
// refuse comes back as a sentence.
std::expected<fs::path, std::string> cloud_folder(std::string_view drive_id) {
  auto folder = stand_in_root();
  if (!folder) return folder;
  auto name = pemrik_core::vpath::join(pemrik_core::VPath(), drive_id);
  if (!name) return std::unexpected(err(name.error()));
  return pemrik_core::vpath::to_os(*name, *folder);
}

StoreAnswer stand_in_store(const fs::path& folder) {
  // `lstat` reports on a link itself, where `stat` would follow it to its target. The check comes
  // before `create`, which makes folders. A folder that doesn't exist yet fails the `lstat` and
  // goes on to be made.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return std::unexpected(std::string(pemrik_core::cloud_store::kThroughLinks));
  auto store = pemrik_core::cloud_store::StandIn::create(folder);
  if (!store) return std::unexpected(err(store.error()));
  return std::make_unique<pemrik_core::cloud_store::StandIn>(std::move(*store));
}

StoreAnswer cloud_store(const pemrik_core::config::StorageSettings& settings, std::string_view drive_id,
                        std::optional<pemrik_sync::s3::Credentials> credentials,
                        const pemrik_secrets::SecretStore& secrets) {
  if (settings.provider != pemrik_core::config::StorageProvider::S3) {
    auto folder = cloud_folder(drive_id);
    if (!folder) return std::unexpected(folder.error());
    return stand_in_store(*folder);
  }
  // Credentials passed in win over saved ones, so a sign-in can be used before it is stored.
  // Otherwise three cases are told apart: the keychain failed, it holds no item, or the item
  // doesn't parse.
  if (!credentials) {
    auto saved = secrets.get(cloud_sign_in_item(drive_id));
    if (!saved) return std::unexpected(err(saved.error()));
    if (!*saved) return std::unexpected(std::string(kNoBucketSignIn));
    auto read = pemrik_sync::s3::credentials_from_json(**saved);
    if (!read) return std::unexpected(std::string(kBadBucketSignIn));
    credentials = std::move(*read);
  }
  auto bucket = pemrik_sync::s3::S3::create(settings, std::move(*credentials), drive_id);
  if (!bucket) return std::unexpected(err(bucket.error()));
  return std::make_unique<pemrik_sync::s3::S3>(std::move(*bucket));
}

std::expected<Key, std::string> cloud_key(const pemrik_secrets::SecretStore& secrets, std::string_view drive_id,
                                          bool create) {
  auto saved = secrets.get(cloud_key_item(drive_id));
  if (!saved) return std::unexpected(err(saved.error()));
  // A saved key that doesn't parse is an error even with `create`. Making a new one here would
  // overwrite the item, and the existing copy needs its own key to be restored.
  if (*saved) {
    auto key = pemrik_core::cloud_store::parse_recovery_key(**saved);
    if (!key) return std::unexpected(err(key.error()));
    return *key;
  }
  if (!create) return std::unexpected(std::string(kNeedsRecoveryKey));
  auto key = pemrik_core::cloud_store::new_key();
  if (!key) return std::unexpected(std::string(pemrik_core::cloud_store::kNoRandom));
  // The flag goes before the key is stored. If storing then fails, only the flag is lost; in the
  // other order a failure could leave a new key marked as already shown.
  if (auto cleared = secrets.remove(recovery_shown_item(drive_id)); !cleared)
    return std::unexpected(err(cleared.error()));
  if (auto kept = secrets.set(cloud_key_item(drive_id), pemrik_core::cloud_store::recovery_key(*key)); !kept)
    return std::unexpected(err(kept.error()));
  return *key;
}

std::expected<std::string, std::string> cloud_identity(const pemrik_core::Drive& drive, bool create) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  if (settings->storage.drive_id) return *settings->storage.drive_id;
  if (!create) return std::unexpected(std::string(kNoCloudCopy));
  auto id = pemrik_core::cloud_store::new_drive_id();
  if (!id) return std::unexpected(err(id.error()));
  settings->storage.drive_id = *id;
  // The id is answered only once it is saved. If an unsaved id were used, the next call would make
  // a different one, and the key and data kept under the first would no longer be found.
  if (auto saved = drive.save_config(*settings); !saved) return std::unexpected(err(saved.error()));
  return *id;
}

std::expected<void, std::string> finish_restore(const pemrik_core::Drive& drive) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  // The whole storage section is replaced, so the provider and the drive id go together. This is
  // saved before the text is rebuilt: when the rebuild fails the drive is already a plain one, and
  // calling again repeats both steps.
  settings->storage = pemrik_core::config::StorageSettings{};
  if (auto saved = drive.save_config(*settings); !saved) return std::unexpected(err(saved.error()));
  if (auto rebuilt = pemrik_core::cloud::rebuild_text(drive); !rebuilt) return std::unexpected(err(rebuilt.error()));
  return {};
}

// The sink holds `app` by reference, so the handle must outlive it.
pemrik_core::cloud_store::ProgressSink storage_progress(AppHandle& app) {
  return [&app](const pemrik_core::cloud_store::Progress& progress) {
    nlohmann::ordered_json payload;
    payload["files_done"] = progress.files_done;
    payload["files_total"] = progress.files_total;
    payload["bytes_done"] = progress.bytes_done;
    payload["bytes_total"] = progress.bytes_total;
    (void)app.emit("storage-progress", payload.dump());
  };
}

}  // namespace pemrik_desktop
