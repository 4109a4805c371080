// File details for the MCP tool "stat", the Ask agent, the desktop's details pane and the
// storage-mode totals; the check of the folder a walk or search starts from; and the rows
// of listings. Paths an app may not see are reported exactly like missing ones.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/walk/walk.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pemrik_core::tools {

Result<walk::Stat> stat(const Drive& drive, const Access& access, const VPath& path);
// The folder a walk or search starts from, as spelled on disk.
Result<VPath> start_folder(const Drive& drive, const Access& access, const VPath& folder);
// A "file://" address of a real path, with unsafe bytes percent-encoded.
std::string file_uri(const std::filesystem::path& real);

// The listing row of a drive item whose metadata the caller has.
walk::Entry entry(const Drive& drive, const VPath& path, const disk::Metadata& metadata);
walk::Entry entry_at(const Drive& drive, const VPath& path, const std::filesystem::path& real, const disk::Metadata& metadata);


}  // namespace pemrik_core::tools
