// The Ask screen's send button: `chat_send` stores the question (with the text read from an
// attached photo) in a new or stored chat, keeps the photo for the chat's later answers, and
// starts the answer, replying at once with the ids the window follows the answer by.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_chat_send_commands(Bodies& bodies);

}  // namespace pemrik_desktop
