// The user's home folders as this computer names them: the XDG user directories that
// `xdg-user-dirs-update` writes to `user-dirs.dirs` in the configuration folder. The
// whole-computer mode links these when it is switched on.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::computer {

// The entries of a `user-dirs.dirs` text by key ("XDG_DESKTOP_DIR"): "$HOME" expanded to
// `home`, quotes and backslash escapes undone; a path that is the home folder itself is none
// (the user turned that folder off). Lines that are not `KEY="value"` are skipped.
std::map<std::string, std::optional<std::filesystem::path>> user_dirs(std::string_view text,
                                                                      const std::filesystem::path& home);

// The user's home folder: $HOME, else the account's entry; none when neither gives one.
std::optional<std::filesystem::path> home_folder();

}  // namespace pemrik_core::computer
