// The album commands of the Drive screen and the album dialog: make an album of drive files,
// add files to it or take them out, and keep all its originals on this computer.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_album_commands(Bodies& bodies);

}  // namespace pemrik_desktop
