// Uploading the drive copy of a drive only this computer writes to: the pieces the store
// lacks, the new manifest in place of the old, and nothing left that no file names. Once
// another computer has joined, push hands the work to sync. "Move to cloud" runs it.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

namespace pemrik_core::cloud {

Status push(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master, const cloud_store::ProgressSink& progress);

}  // namespace pemrik_core::cloud
