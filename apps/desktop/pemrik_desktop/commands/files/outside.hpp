// Reaching outside the window: `open_link` opens a web address in the user's browser and
// `copy_text` puts a text on the clipboard, through the desktop's hooks.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_outside_commands(Bodies& bodies);

}  // namespace pemrik_desktop
