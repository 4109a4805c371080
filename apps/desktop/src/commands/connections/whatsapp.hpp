// The WhatsApp commands of the connect wizard: what this computer holds of WhatsApp for Mac
// (`whatsapp_status`), and connecting it (`connect_whatsapp`), followed by its first sync.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_whatsapp_commands(Bodies& bodies);

}  // namespace pemrik_desktop
