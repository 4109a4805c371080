// The ai area of the command table: the product account, the vaults AI apps are given, and Ask.
// The one list of bodies (`all_bodies`) calls this, and it calls each group of the area.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_ai_commands(Bodies& bodies);

}  // namespace pemrik_desktop
