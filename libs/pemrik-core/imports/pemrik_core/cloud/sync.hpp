// Keeping one drive the same on several computers that share a store: each computer stamps
// its own changes, merges every computer's change log with them, installs what changed
// elsewhere and uploads its own device manifest, never another's. The desktop's background
// loop and "Sync now" run a pass; push runs it instead once another computer has joined.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <string>

namespace pemrik_core::cloud {

Status sync(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master, const cloud_store::ProgressSink& progress);

// The name of this computer's device manifest in the store.
std::string device_manifest_name(std::string_view device_id);

}  // namespace pemrik_core::cloud
