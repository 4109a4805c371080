// The window's clipboard for files, as GNOME's and other file managers read and write it: a
// URI list, GNOME's copied-files list and the paths as plain text. Main loop only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_desktop::window {

// Offers the files (real paths) on the clipboard until another program takes it.
std::expected<void, std::string> put_files(const std::vector<std::string>& paths);
// The clipboard's URI list, else GNOME's copied-files list; none when it holds neither.
std::optional<std::string> read_uri_list();

}  // namespace pemrik_desktop::window
