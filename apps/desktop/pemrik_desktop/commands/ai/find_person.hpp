// `chat_find_person`: the Ask screen's person search from an attached photo (and the face the
// user pointed at) or a name, kept in the chat like a question and its answer. The chat counts
// as busy while the search runs, so `chat_stop` drops its result and answers wait.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_find_person_commands(Bodies& bodies);

}  // namespace pemrik_desktop
