// The storage mode commands of the Storage and Drive screens (set a mode, the modes of one
// folder with the bytes in each, the modes of given paths) and where the drive is kept, for
// the Storage settings.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_storage_commands(Bodies& bodies);

}  // namespace pemrik_desktop
