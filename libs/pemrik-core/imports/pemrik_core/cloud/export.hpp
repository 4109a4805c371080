// The drive export file: one file that carries a whole drive to another computer without a
// store. What a cloud copy would hold is packed as a zip archive, cut into 4 MiB chunks and
// sealed chunk by chunk under a key derived from a passphrase. The desktop's export and
// import commands call these.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace pemrik_core::cloud {

inline constexpr std::string_view kExportMagic = "PEMRIK01";
inline constexpr int kExportIterations = 600'000;
inline constexpr std::size_t kExportSaltSize = 16;

inline constexpr std::string_view kNoPassphrase = "Type a passphrase. Without it this export cannot be opened.";
inline constexpr std::string_view kChangedDuringExport = "A file changed during export. Please export again.";
inline constexpr std::string_view kChooseExportFolder = "Choose an export folder.";
inline constexpr std::string_view kNotAnExport = "This is not a supported Pemrik export.";
inline constexpr std::string_view kExportIncomplete = "The export is incomplete.";
inline constexpr std::string_view kExportDamaged = "The export is damaged.";
inline constexpr std::string_view kWrongPassphrase = "The passphrase is wrong or the export is damaged.";
inline constexpr std::string_view kExtraData = "The export has unexpected extra data.";
inline constexpr std::string_view kExportLinks = "An export cannot contain links.";

// The key of an export from its salt.
using ExportKey = std::function<Result<cloud_store::Key>(std::string_view salt)>;

// PBKDF2-HMAC-SHA256 of the passphrase with the salt, 600,000 rounds.
Result<cloud_store::Key> export_key(std::string_view passphrase, std::string_view salt);

// What the export does with a file already at its path: refuses it, or replaces it whole
// (the person agreed to that in the save dialog).
enum class Existing { Refuse, Replace };

// Writes the export file; an existing file is replaced only when asked, and then only once the
// whole export is written.
Status export_drive(const Drive& drive, const std::filesystem::path& file, std::string_view passphrase,
                    const cloud_store::ProgressSink& progress, Existing existing = Existing::Refuse);
// Restores an export into a missing or empty folder and answers the drive there.
Result<Drive> import_drive(const std::filesystem::path& file, const std::filesystem::path& target,
                           std::string_view passphrase, const cloud_store::ProgressSink& progress);

// The same with the key made by `key` from the salt.
Status export_drive_with(const Drive& drive, const std::filesystem::path& file, const ExportKey& key,
                         const cloud_store::ProgressSink& progress, Existing existing = Existing::Refuse);
Result<Drive> import_drive_with(const std::filesystem::path& file, const std::filesystem::path& target,
                                const ExportKey& key, const cloud_store::ProgressSink& progress);

}  // namespace pemrik_core::cloud
