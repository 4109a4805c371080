// The Drive screen's reading commands: list a folder, read a file's text a page at a time,
// show one item's details and search the drive's text (the Ask screen's quick matches use
// the search too). Each reads with the owner's access, except a search limited to vaults.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_browse_commands(Bodies& bodies);

}  // namespace pemrik_desktop
