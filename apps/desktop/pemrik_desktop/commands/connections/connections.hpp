// The connections area of the command table: accounts, imports and folder links. The one list
// of bodies (`all_bodies`) calls this.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_connections_commands(Bodies& bodies);

}  // namespace pemrik_desktop
