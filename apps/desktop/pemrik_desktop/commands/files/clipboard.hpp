// The Drive screen's Copy, Cut and Paste through the desktop's clipboard, shared with the file
// manager: drive files go on it as file addresses, and whatever files are on it come into a
// drive folder. Also the folder dialog the reading and linking sections use.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

// One line of a clipboard's URI list: a local file's path, or an address that names none.
struct PastedItem {
  std::string text;  // the absolute path of a local file, else the address as found
  bool is_file = false;
  bool operator==(const PastedItem&) const = default;
};

// The items of a "text/uri-list" (lines ending in CR LF or LF, "#" comments) or of GNOME's
// copied-files list (the same after a first line "copy" or "cut"). Only "file:" addresses of
// this computer with an absolute path, percent-decoded and without NUL, are files.
std::vector<PastedItem> pasted_items(std::string_view uri_list);

void add_clipboard_commands(Bodies& bodies);

}  // namespace pemrik_desktop
