#include "pemrik_desktop/commands/connections/connections.hpp"

#include "pemrik_desktop/commands/connections/linkedin.hpp"
#include "pemrik_desktop/commands/connections/pick_export.hpp"
#include "pemrik_desktop/commands/connections/whatsapp.hpp"

namespace pemrik_desktop {

// Each group of the area is added here once it has bodies.
void add_connections_commands(Bodies& bodies) {
  add_pick_export_commands(bodies);
  // The LinkedIn window and WhatsApp.
  add_linkedin_commands(bodies);
  add_whatsapp_commands(bodies);
}

}  // namespace pemrik_desktop
