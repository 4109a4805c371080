// Bringing a downloaded export into the drive from the Connections screen: `connectors`
// lists the catalogue with the accounts imported so far, `import_data` imports a file or
// folder the user picked in this run (holding `work`) and announces its progress and its
// summary, or its failure, to the window.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_import_commands(Bodies& bodies);

}  // namespace pemrik_desktop
