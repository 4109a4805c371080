// The program's own folders among the user's: "Pemrik" in the data folder ($XDG_DATA_HOME
// when it is an absolute path, else ~/.local/share) and in the cache folder ($XDG_CACHE_HOME,
// else ~/.cache). Whatever the program keeps outside the drive (sign-ins of its sessions, the
// window's web data, the preview cloud copy, downloads and models) lives in one of the two.
#pragma once

#include <filesystem>
#include <optional>

namespace pemrik_core::user_folders {

// None without an absolute variable or a home folder.
std::optional<std::filesystem::path> data();
std::optional<std::filesystem::path> cache();

// Moves what earlier builds kept in "pemrik" (lower case) of the data and cache folders into
// "Pemrik": each entry not yet there moves whole, and the old folder goes once it is empty.
// An entry that is already in "Pemrik", or can't be moved, stays where it is. Nothing is
// reported: the program works on with what it finds.
void move_from_old_name();

}  // namespace pemrik_core::user_folders
