// Moving a drive's cloud copy: to another store, back to this computer (keeping or
// deleting the copy), and onto another computer that restores the drive with its originals
// left in the cloud as stand-ins. Also the checks that a store keeps what it is given. The
// desktop's storage commands call these.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace pemrik_core::cloud {

inline constexpr std::string_view kEmptyBucket = "Choose an empty bucket folder for this drive.";
inline constexpr std::string_view kChangedWhileCopyingStores = "The cloud copy changed while copying. Try again.";
inline constexpr std::string_view kOlderCopy =
    "Restore this older cloud copy in full, then sync it before adding another computer.";
inline constexpr std::string_view kBucketAltered = "The bucket did not return the file we sent.";
inline constexpr std::string_view kOtherComputers =
    "Another computer still syncs this drive, and the originals it keeps only in the cloud would be lost. Keep the "
    "cloud copy, or bring the drive back to that computer first.";
inline constexpr std::string_view kConnectionCheckText = "Pemrik connection check";

// Copies the whole cloud copy into another store, objects unchanged and manifests last.
Status copy_provider(cloud_store::ObjectStore& source, cloud_store::ObjectStore& target, const cloud_store::Key& master);
// Brings the drive back to this computer; with `delete_cloud` the store is emptied too.
Status move_to_mac(const Drive& drive, cloud_store::ObjectStore& store, bool delete_cloud);
// Requires every original on this computer and records that the drive lives here.
Status switch_to_mac(const Drive& drive);
// Restores the drive into a missing or empty folder with its originals left in the cloud.
Result<Drive> pull_standins(cloud_store::ObjectStore& store, const cloud_store::Key& master, const std::filesystem::path& target,
                            const cloud_store::ProgressSink& progress);
// Proves that the store keeps an object and gives back exactly its bytes.
Status test_connection(cloud_store::ObjectStore& store);
// Proves that the store still holds each object intact.
Status verify(cloud_store::ObjectStore& store, const std::vector<cloud_store::Object>& objects);

}  // namespace pemrik_core::cloud
