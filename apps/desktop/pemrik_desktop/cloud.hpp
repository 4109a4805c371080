// The few facts every desktop piece of work on the drive's cloud copy starts from: which
// store holds the copy, the drive's cloud id and its master key, from the drive's settings
// and the keychain. The cloud commands, the background loop's cloud pass and the originals
// hooks call these; each answers its value or one sentence for the user.
#pragma once

#include "pemrik_desktop/app_handle.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include "pemrik_sync/s3/s3.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {

inline constexpr std::string_view kNoApplicationFolder = "Could not find this computer's application folder.";
inline constexpr std::string_view kNoBucketSignIn = "Enter your bucket access key and secret in Settings.";
inline constexpr std::string_view kBadBucketSignIn = "The saved bucket sign-in could not be read.";
inline constexpr std::string_view kNeedsRecoveryKey =
    "This computer needs the cloud recovery key. Restore the cloud copy with that key.";
inline constexpr std::string_view kNoCloudCopy = "Move to Cloud first to create a cloud copy.";

// The keychain items of one cloud drive id: its master key in recovery-key form, its bucket
// sign-in as compact JSON, and "yes" once the recovery key was shown.
std::string cloud_key_item(std::string_view drive_id);
std::string cloud_sign_in_item(std::string_view drive_id);
std::string recovery_shown_item(std::string_view drive_id);

// The folder that holds this computer's stand-in buckets: "Pemrik/cloud-stand-in" in the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share); and the bucket of one drive in it,
// named by its drive id. Create nothing.
std::expected<std::filesystem::path, std::string> stand_in_root();
std::expected<std::filesystem::path, std::string> cloud_folder(std::string_view drive_id);

// A stand-in store on the folder, made with its missing parents; a folder that is a
// symbolic link is refused.
std::expected<std::unique_ptr<pemrik_core::cloud_store::ObjectStore>, std::string> stand_in_store(
    const std::filesystem::path& folder);

// The store the settings name for the drive id: the user's bucket, signed in with the
// credentials given or else the keychain's, or this computer's stand-in folder (given
// credentials are then dropped). Where the drive lives now is not looked at.
std::expected<std::unique_ptr<pemrik_core::cloud_store::ObjectStore>, std::string> cloud_store(
    const pemrik_core::config::StorageSettings& settings, std::string_view drive_id,
    std::optional<pemrik_sync::s3::Credentials> credentials, const pemrik_secrets::SecretStore& secrets);

// The drive's master key from the keychain. With `create` a missing key is made and kept,
// and the recovery-shown flag cleared so the new key can be shown once.
std::expected<pemrik_core::cloud_store::Key, std::string> cloud_key(const pemrik_secrets::SecretStore& secrets,
                                                                    std::string_view drive_id, bool create);

// The drive's cloud id from its settings. With `create` a drive without one gets a new id,
// written into its settings before any data moves.
std::expected<std::string, std::string> cloud_identity(const pemrik_core::Drive& drive, bool create);

// Makes a drive just written from a copy a plain drive on this computer (default storage
// settings, no drive id) and extracts its documents' text again.
std::expected<void, std::string> finish_restore(const pemrik_core::Drive& drive);

// Sends each report to the window as "storage-progress"; a failed delivery is dropped.
pemrik_core::cloud_store::ProgressSink storage_progress(AppHandle& app);

}  // namespace pemrik_desktop
