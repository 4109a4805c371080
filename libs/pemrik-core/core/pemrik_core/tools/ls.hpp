// Listing one folder of the drive as an AI app or the owner may see it: the MCP tool "ls",
// the Ask agent's list tool and the desktop's drive browser. Disk rows, the rows of a live
// source mounted at the folder and the top folders of live mounts further down are merged.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pemrik_core::tools {

// What a caller takes of each row: all of it, or what a printed listing shows of it (its name,
// kind, size, day and flags), which is made with less work: each row's path is left empty, and
// a disk row's time is only its day, the first ten characters of its whole time.
enum class Rows : std::uint8_t { Whole, Printed };

// The rows of a folder, folders first, each group by lower-cased name. A folder the caller
// may not see is reported as missing.
Result<std::vector<walk::Entry>> ls(const Drive& drive, const Access& access, const VPath& path,
                                    Rows taken = Rows::Whole);

// Sorts rows into folder order: folders before files, each group by lower-cased name (full
// Unicode lower-casing) compared byte by byte; stable.
void sort_folder_order(std::vector<walk::Entry>& rows);

// Whether a row is named like `name` after NFC and lower-casing.
bool has_entry(const std::vector<walk::Entry>& rows, std::string_view name);

}  // namespace pemrik_core::tools
