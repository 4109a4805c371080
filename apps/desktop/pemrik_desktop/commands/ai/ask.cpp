/*
 * Gathers the Ask commands by passing the same `Bodies` to each group's own add function in turn;
 * a new group of Ask commands has to be called here as well, or its commands are never registered
 * through this path.
 */
#include "pemrik_desktop/commands/ai/ask.hpp"

#include "pemrik_desktop/commands/ai/ask_ai.hpp"
#include "pemrik_desktop/commands/ai/chat_events.hpp"
#include "pemrik_desktop/commands/ai/chat_records.hpp"
#include "pemrik_desktop/commands/ai/chat_send.hpp"
#include "pemrik_desktop/commands/ai/chat_versions.hpp"
#include "pemrik_desktop/commands/ai/find_person.hpp"
#include "pemrik_desktop/commands/ai/picked_photos.hpp"

namespace pemrik_desktop {

void add_ask_commands(Bodies& bodies) {
  add_ask_ai_commands(bodies);
  add_chat_event_commands(bodies);
  add_chat_record_commands(bodies);
  add_chat_send_commands(bodies);
  add_chat_version_commands(bodies);
  add_find_person_commands(bodies);
  add_picked_photo_commands(bodies);
}

}  // namespace pemrik_desktop
