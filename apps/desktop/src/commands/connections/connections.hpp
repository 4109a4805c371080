// The connections area of the command table: accounts, imports and folder links. The one list
// of bodies (`all_bodies`) calls this; of the area only the export file dialog has a body in
// this build, the other commands answer with the area's "Not in this build of Pemrik yet"
// sentence.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_connections_commands(Bodies& bodies);

}  // namespace pemrik_desktop
