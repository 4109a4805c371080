// The file dialog of the Connections screen's import step and of the Ask screen's photo
// button: `pick_export` shows it and remembers the picked path, so the import and the photo
// reader open only files the user chose.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_pick_export_commands(Bodies& bodies);

}  // namespace pemrik_desktop
