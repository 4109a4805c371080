// The first question the front end asks about the drive, and the first-run answer to it:
// `drive_status` (where the drive is, whether it is there or locked, how big each vault is)
// and `create_drive`. Neither opens the drive through `AppState::drive`: the status must
// answer for a drive that is missing or locked, and creating makes one.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_drive_commands(Bodies& bodies);

}  // namespace pemrik_desktop
