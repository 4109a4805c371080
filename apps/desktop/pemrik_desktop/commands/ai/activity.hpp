// The activity log for the Activity screen: `activity` pages it newest first by who acted,
// with the AI apps' last seven days and each app's access; `app_activity` gives one app's
// newest entries as a plain list.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_activity_commands(Bodies& bodies);

}  // namespace pemrik_desktop
