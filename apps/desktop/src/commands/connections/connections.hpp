// The connections area of the command table: accounts, imports and folder links. The one list
// of bodies (`all_bodies`) calls this; the LinkedIn window's commands and WhatsApp's status
// have no body in this build and answer with the area's "Not in this build of Pemrik yet"
// sentence.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_connections_commands(Bodies& bodies);

}  // namespace pemrik_desktop
