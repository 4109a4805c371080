// Where the drive lives, for the storage settings: moving the drive's encrypted copy to the
// cloud (or testing a store, or moving the copy to another store) and back to this computer,
// showing the recovery key once, and the cloud sync pass the background loop and "Sync now"
// run.
#pragma once

#include "pemrik_desktop/arguments.hpp"
#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/drive.hpp"

#include "pemrik_sync/s3/s3.hpp"

#include <optional>
#include <string>

namespace pemrik_desktop {

class Desktop;

inline constexpr std::string_view kRecoveryKeyShown = "Your recovery key has already been shown. Use your saved copy.";

// One cloud pass over the drive: nothing for a drive on this computer, else a sync with its
// cloud copy and then space freed as the originals settings ask. None when it went well, else
// the failure's sentence. The caller holds the configuration-edit lock.
std::optional<std::string> sync_cloud(Desktop& desktop, const pemrik_core::Drive& drive);

// The bucket sign-in a cloud form carried, as the bucket client takes it.
std::optional<pemrik_sync::s3::Credentials> bucket_sign_in(const std::optional<BucketCredentials>& given);

void add_cloud_copy_commands(Bodies& bodies);

}  // namespace pemrik_desktop
