// The files area of the command table: browsing and changing the drive, the drive itself,
// its lock and whole-computer reading. The one list of bodies (`all_bodies`) calls this, and
// it calls each group of the area.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_files_commands(Bodies& bodies);

}  // namespace pemrik_desktop
