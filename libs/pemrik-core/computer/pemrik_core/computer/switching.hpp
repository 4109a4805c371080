// Switching the whole-computer mode on and off, and replacing its exclusion patterns. On adds
// the vault `computer` ("This computer"), one folder link per home folder and one browser link per
// installed browser; off takes the vault's links away and keeps the vault. Each change waits
// for a running scan (they share the writer lock), is saved through the settings and followed
// by a prune. The desktop's whole-computer commands call these, then start a scan.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/links/links.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::computer {

inline constexpr std::string_view kNameClash =
    "This drive already uses, or previously used, the folder name computer for another vault.";
inline constexpr std::string_view kNoHome = "Couldn't find your home folder";

// Turns the mode on or off with the home folders and browsers of this computer.
Status set_enabled(const Drive& drive, bool on);

// The home folders that exist, in order: Desktop, Documents, Downloads, Pictures, Videos and
// Music as `user-dirs.dirs` in the configuration folder names them, else by those names in
// the home folder.
std::vector<std::filesystem::path> default_folders(const std::filesystem::path& home);

// The work of `set_enabled`; `folders` and `browsers` are used only when turning on.
Status configure(const Drive& drive, bool on, const std::vector<std::filesystem::path>& folders,
                 const std::vector<links::Browser>& browsers);

// Replaces the exclusion patterns (in order, duplicates and an empty list kept) once every
// one compiles; nothing changes otherwise.
Status set_exclusions(const Drive& drive, const std::vector<std::string>& patterns);

}  // namespace pemrik_core::computer
