// New versions beside the old ones in a chat's tree: `chat_regenerate` answers a question
// again (as a new question version when other vaults are chosen) and `chat_edit` asks a new
// wording of a question; both keep every earlier message and start the answer.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_chat_version_commands(Bodies& bodies);

}  // namespace pemrik_desktop
