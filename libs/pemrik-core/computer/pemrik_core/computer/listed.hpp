// The files that the folder links of a drive show, as the drive tools, photo search, face
// search, the scan and the status take them: walked through each link's `Folder` (so its
// exclusions hold), limited to what an AI app may see, a real drive entry at the same path
// winning; and the owner's whole list cached per drive for 30 seconds.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace pemrik_core::computer {

// Every file and folder the folder links show below `within` that the access may see, sorted
// by drive path; a real drive entry at the same path wins. With `paths`, only those paths,
// each parent folder listed once.
std::vector<disk::WalkItem> indexed(const Drive& drive, const Access& access, const VPath& within,
                                    const std::optional<std::vector<VPath>>& paths = std::nullopt);

// The owner's `indexed` list of the whole drive, computed at most once per 30 seconds (and
// after the settings or storage modes change), one walk for threads asking together.
std::shared_ptr<const std::vector<disk::WalkItem>> checked_files(const Drive& drive);
// The cached list of the drive when it is still current, else none.
std::shared_ptr<const std::vector<disk::WalkItem>> cached_checked_files(const Drive& drive);
void forget_checked(const std::filesystem::path& root);

// The files of `checked_files` below `within` that the access may see, when a folder link
// overlaps `within`.
std::vector<disk::WalkItem> listed_files(const Drive& drive, const Access& access, const VPath& within);

// Points the drive tools' whole-computer hooks at the folder index, the checked-file list and
// the on-demand text.
void install_index();

}  // namespace pemrik_core::computer
