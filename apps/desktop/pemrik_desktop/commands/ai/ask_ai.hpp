// `ask_ai`: one question over the drive without a stored chat, with the caller's earlier
// exchanges, answered by the default model; each tool step is announced as "ask-step".
// Nothing in the window calls it; it stays for any caller of the command interface.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_ask_ai_commands(Bodies& bodies);

}  // namespace pemrik_desktop
