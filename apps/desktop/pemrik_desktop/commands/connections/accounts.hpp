// The commands that manage connected accounts on the Connections screen: each account's
// details (size, folders, pause flag, last problem), sync now, pause and resume, which parts
// are read live, move to another vault, and disconnect with or without the data. The ones
// that change the settings or the drive hold `work`, so they wait for a running sync.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_connected_account_commands(Bodies& bodies);

}  // namespace pemrik_desktop
