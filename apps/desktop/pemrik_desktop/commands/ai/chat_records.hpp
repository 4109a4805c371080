// The stored chats as the Ask screen's side list and thread see them: `chat_list`,
// `chat_load`, `chat_show` (which version of a branch is shown), `chat_rename` and
// `chat_delete` (which stops a running answer first). None of them starts an answer.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_chat_record_commands(Bodies& bodies);

}  // namespace pemrik_desktop
