// Whether opening a file of this computer could run a program. The originals commands ask it
// before opening a drive file in its default application, and show such a file in the file
// manager instead.
#pragma once

#include <filesystem>

namespace pemrik_desktop {

// Reads the file's status and at most its first 4 bytes; never fails (what can't be read is
// judged by its name alone).
bool can_run(const std::filesystem::path& path);

}  // namespace pemrik_desktop
