// The Connections screen's links: outside folders and browsers shown inside a vault and read
// in place. `links` lists them, `installed_browsers` names the browsers of this computer,
// `link_folder` (a folder the user picked) and `link_browser` add one, `unlink` removes one;
// each change is logged.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <filesystem>
#include <string>

namespace pemrik_desktop {

void add_link_commands(Bodies& bodies);

// The name a copied or linked folder is given: its last component when that is an ordinary
// name in valid UTF-8, else "Folder".
std::string folder_name(const std::filesystem::path& source);

}  // namespace pemrik_desktop
