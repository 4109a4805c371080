// More computers on one cloud copy: setting this computer up from a pairing code or the
// recovery key, making a pairing code on the computer that has the drive, and restoring a
// full, independent drive from a cloud copy into an empty folder.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <chrono>
#include <string_view>

namespace pemrik_desktop {

inline constexpr std::string_view kNoSetupDriveId = "Enter the cloud drive id from the other computer.";
inline constexpr std::string_view kBadSetupDriveId = "Enter the 32-character cloud drive id from the other computer.";
inline constexpr std::string_view kUnlockFirst = "Unlock the encrypted drive here before setting up another drive.";
inline constexpr std::string_view kChooseEmptyFolder = "Choose an empty folder. Existing files will never be replaced.";
inline constexpr std::string_view kCloudFirst = "Move this drive to Cloud before adding another device.";
inline constexpr std::string_view kNoRestoreDriveId = "Enter the cloud drive id from the original computer.";

inline constexpr std::string_view kSetupFolderDialog = "Choose an empty folder for this drive";
inline constexpr std::string_view kCopiedBucketDialog = "Choose the preview bucket copied from the other computer";
inline constexpr std::string_view kCopyFolderDialog = "Choose the preview cloud copy folder";
inline constexpr std::string_view kRestoreFolderDialog = "Choose an empty folder for the restored drive";

// How long a pairing code works; its invitation is removed once this has passed.
inline constexpr std::chrono::seconds kPairingLifetime{900};

void add_cloud_device_commands(Bodies& bodies);

}  // namespace pemrik_desktop
