// WhatsApp for Mac for the sync engine: its `look` (whether the app's container holds a chat
// database) and its `sync` (the chats copied into the drive), installed into the engine's
// seam at start so the connect step and every sync run reach the core's reader.
#pragma once

namespace pemrik_desktop {

void install_whatsapp_mac();

}  // namespace pemrik_desktop
