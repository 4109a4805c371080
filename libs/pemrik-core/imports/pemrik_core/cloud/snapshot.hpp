// What a cloud copy of a drive holds and how the drive becomes that copy: the listing of
// every file a copy includes (vault files, their cached text, a fixed set of private
// records), the snapshot that cuts each file into sealed pieces and uploads those the store
// lacks, and the staging of incoming files before they are installed. Push, pull, sync, the
// moves between stores and the export stand on these.
#pragma once

#include "pemrik_core/cloud/statuses.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/originals.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::cloud {

inline constexpr std::string_view kTextNotRegular = "Saved text is not a regular file.";
inline constexpr std::string_view kPrivateNotRegular = "A saved settings or conversation file is not a regular file.";
inline constexpr std::string_view kUnreadableName = "A saved file has an unreadable name.";
inline constexpr std::string_view kRestoreOriginal = "The cloud copy changed. Restore this original before syncing.";
inline constexpr std::string_view kChangedWhileCopying = "A file changed while copying. Please sync again.";
inline constexpr std::string_view kChangedWhileSyncing = "A file changed while syncing. Please sync again.";
inline constexpr std::string_view kCopyDamaged = "The cloud copy is damaged.";
inline constexpr std::string_view kFileIncomplete = "The cloud file is incomplete.";
inline constexpr std::string_view kChooseDriveFolder = "Choose a drive folder.";

// The activity log and the removed items, which other writers change while cloud work runs.
inline constexpr std::string_view kActivityRecord = ".pemrik/activity.jsonl";
inline constexpr std::string_view kRemovedRecord = ".pemrik/removed.json";

// One thing a copy holds: its path as the copy records it, its real path and its status.
struct Row {
  std::string key;
  std::filesystem::path real;
  disk::Metadata metadata;
};

// Everything a copy of the drive holds, sorted by key.
Result<std::vector<Row>> included(const Drive& drive);
// Appends the row of one private record (a name inside `.pemrik`) when it exists.
Status add_internal(const std::filesystem::path& drive_folder, std::string_view relative, std::vector<Row>& rows);

// Files always kept on this computer, never left in the cloud as stand-ins.
bool lightweight(const cloud_store::SavedFile& file);

// What a snapshot read of the records others append to: the removed items as read, and how
// much of the activity log it took (whole lines up to the length listed).
struct AppendedRecords {
  std::optional<std::string> removed;
  std::optional<std::uint64_t> activity_length;
};

struct Snapshot {
  cloud_store::Manifest manifest;
  AppendedRecords records;
  // The status of each file that may be taken from this copy next time without reading it.
  Statuses statuses;
  // The store's objects as listed before any upload, when the previous copy's manifest did
  // not stand in for a listing.
  std::optional<std::vector<cloud_store::Object>> listed;
};

// Uploads every piece of the drive the store lacks and answers the drive's version-2
// manifest; `previous` tells which pieces the store already holds. A file whose status is
// the one the drive's status record gives, and whose record in `previous` is the content read
// with that status, is taken from `previous` unread when the store holds all its pieces.
Result<Snapshot> take_snapshot(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master,
                               const std::optional<cloud_store::Manifest>& previous, const cloud_store::ProgressSink& progress);
Result<cloud_store::Manifest> snapshot(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master,
                          const std::optional<cloud_store::Manifest>& previous, const cloud_store::ProgressSink& progress);

// A new temporary folder beside the target, which must be missing or empty.
Result<cloud_store::TemporaryFolder> staging(const std::filesystem::path& target);

// Succeeds when the drive still holds exactly these files. A file whose status is the one
// `read` gives (the statuses of the snapshot that made `files`) is not read again.
Status still_local(const Drive& drive, const std::vector<cloud_store::SavedFile>& files, const Statuses* read = nullptr);

// Writes into the staging folder every file of the result that this computer must install:
// folders, light files fetched whole, the combined versions of the appended records, and an
// empty file for each original left in the cloud. Without a local snapshot all are staged.
Status stage_changes(cloud_store::ObjectStore& store, const cloud_store::Key& master, const cloud_store::Manifest& result,
                     const std::optional<std::vector<cloud_store::SavedFile>>& local, const std::filesystem::path& staging_folder,
                     const cloud_store::ProgressSink& progress);

// The combined text of several versions of an appended record: the set of removed items, or
// the activity lines ordered by the instant they carry.
Result<std::string> combine_versions(std::string_view path, const std::vector<std::string>& versions);

}  // namespace pemrik_core::cloud
