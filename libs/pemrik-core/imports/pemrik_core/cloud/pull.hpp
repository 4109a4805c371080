// Bringing the cloud copy back onto this computer: restoring a whole drive into an empty
// folder, installing a sync's result into the live drive (stand-ins for originals left in
// the cloud, this computer's own settings kept), and the checks and text rebuild a restored
// drive needs. Bringing one original back behind its stand-in is `cloud_store/originals`.
#pragma once

#include "pemrik_core/cloud/snapshot.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace pemrik_core::cloud {

inline constexpr std::string_view kPullDamaged = "The cloud copy is damaged. Please sync again.";
inline constexpr std::string_view kInvalidSavedFolder = "Invalid saved folder.";
inline constexpr std::string_view kDownloadOriginals = "Download the originals before exporting or moving to this computer.";

// Restores the whole drive, every original included, into a missing or empty folder.
Result<Drive> pull(cloud_store::ObjectStore& store, const cloud_store::Key& master, const std::filesystem::path& target,
                   const cloud_store::ProgressSink& progress);

// Applies a sync's result to the drive: removes what the result no longer has, installs the
// staged files, leaves stand-ins for originals kept in the cloud and keeps this computer's
// storage, links, whole-computer reading and web settings. `appended` is what the snapshot
// read of the records others append to; what they added since is kept. A file removed here is
// not brought back; its path goes to `left_out` when given.
Status install_changes(const Drive& drive, const std::vector<cloud_store::SavedFile>& local, const cloud_store::Manifest& result,
                       const std::filesystem::path& staging_folder, const AppendedRecords& appended,
                       std::vector<std::string>* left_out = nullptr);

// Marks again what was removed here before installing, and what some computer removed.
Status preserve_removals(const Drive& drive, const cloud_store::Manifest& manifest, const std::vector<VPath>& earlier);

// Refuses while any original lives only in the cloud.
Status require_originals(const Drive& drive);

// Extracts the text of a restored drive's documents again.
Result<filing::Report> rebuild_text(const Drive& drive);

// This computer's own parts of the settings, which another computer's settings never change:
// where the drive lives, the linked folders, whole-computer reading and web access.
struct LocalSettings {
  config::StorageSettings storage;
  std::vector<config::Link> links;
  config::ReadingSettings reading;
  std::optional<config::WebSettings> web;
  bool operator==(const LocalSettings&) const = default;
};
LocalSettings local_settings(const config::Config& settings);
// Puts them into settings; links into vaults those settings lack are dropped.
void apply_local_settings(config::Config& settings, const LocalSettings& local);

}  // namespace pemrik_core::cloud
