// How the sync engine reads and changes the drive's settings: always read afresh, and every
// change made under the drive's settings lock through `Drive::edit_config`, so a background
// sync and the window writing at the same time never lose each other's change.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include <functional>

namespace pemrik_sync {

// The settings as they are on disk now; a failure is a drive error.
Result<pemrik_core::config::Config> read_settings(const pemrik_core::Drive& drive);
// Reads the settings under the lock, lets `change` edit them and writes them, unless the
// change fails: then nothing is written and its error is the result.
Status change_settings(const pemrik_core::Drive& drive,
                       const std::function<Status(pemrik_core::config::Config&)>& change);

}  // namespace pemrik_sync
