// The Ask commands of the ai area: chats and their answers, versions, attached photos, the
// person search and the one-shot ask. `add_ai_commands` calls this.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_ask_commands(Bodies& bodies);

}  // namespace pemrik_desktop
