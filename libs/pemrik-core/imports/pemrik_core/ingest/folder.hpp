// Folder copy: a folder of the user's own files on this computer copied file by file into a
// folder of a vault, unchanged. Which computer folder feeds which drive folder is remembered,
// so copying again refreshes the same place and a drive folder never receives two sources.
// The connections screen's import of a folder calls `free_destination`, then `import_folder`.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::folder {

// A remembered copy: the drive folder and the real path of the computer folder feeding it.
struct Record {
  VPath destination;
  std::string source;
  bool operator==(const Record&) const = default;
};

Result<filing::Report> import_folder(const Drive& drive, const std::filesystem::path& source, const VPath& destination);
// The drive folder to copy into: parent/name, else "name (2)", ... past other sources' copies.
Result<VPath> free_destination(const Drive& drive, const VPath& parent, std::string_view name,
                               const std::filesystem::path& source);
// The first remembered copy that overlaps the destination and comes from another folder.
std::optional<Record> conflicting_source(const Drive& drive, const VPath& destination,
                                         const std::filesystem::path& source);
Status remember_source(const std::filesystem::path& drive_root, const VPath& destination,
                       const std::filesystem::path& source);
// Copies one file unless the drive holds it with the same size and modification second.
Status copy_one(const Drive& drive, const std::filesystem::path& file, const VPath& destination, filing::Report& report);
Result<VPath> rel_to_vpath(const VPath& destination, const std::filesystem::path& relative);
Error already_holds(const Record& record);

// "folder {16 hex digits}.json" for a destination.
std::string record_name(const VPath& destination);

}  // namespace pemrik_core::ingest::folder
