// The WhatsApp commands of the connect wizard: what a copied folder of chats holds
// (`whatsapp_status`), choosing that folder (`set_whatsapp_folder`, remembered in the
// settings), and connecting it (`connect_whatsapp`), followed by its first sync. The folder
// is the one the WhatsApp for Mac app keeps, copied to this computer.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_whatsapp_commands(Bodies& bodies);

}  // namespace pemrik_desktop
