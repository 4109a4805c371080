// Listing one folder of the drive as an AI app or the owner may see it: the MCP tool "ls",
// the Ask agent's list tool and the desktop's drive browser. Disk rows, the rows of a live
// source mounted at the folder and the top folders of live mounts further down are merged.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <string_view>
#include <vector>

namespace pemrik_core::tools {

// The rows of a folder, folders first, each group by lower-cased name. A folder the caller
// may not see is reported as missing.
Result<std::vector<walk::Entry>> ls(const Drive& drive, const Access& access, const VPath& path);

// Sorts rows into folder order: folders before files, each group by lower-cased name (full
// Unicode lower-casing) compared byte by byte; stable.
void sort_folder_order(std::vector<walk::Entry>& rows);

// Whether a row is named like `name` after NFC and lower-casing.
bool has_entry(const std::vector<walk::Entry>& rows, std::string_view name);

}  // namespace pemrik_core::tools
