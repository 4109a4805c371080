// The feature switches of the Settings screen's Features section: `list_features` shows each
// switch with its value and where it comes from; `set_feature` changes one and makes it take
// effect at once (face data built or deleted, photo indexing started, web access restarted).
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_feature_commands(Bodies& bodies);

}  // namespace pemrik_desktop
