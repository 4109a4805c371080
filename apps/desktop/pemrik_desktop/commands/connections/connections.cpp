#include "pemrik_desktop/commands/connections/connections.hpp"

#include "pemrik_desktop/commands/connections/accounts.hpp"
#include "pemrik_desktop/commands/connections/connect.hpp"
#include "pemrik_desktop/commands/connections/imports.hpp"
#include "pemrik_desktop/commands/connections/linkedin.hpp"
#include "pemrik_desktop/commands/connections/links.hpp"
#include "pemrik_desktop/commands/connections/pick_export.hpp"
#include "pemrik_desktop/commands/connections/service_apps.hpp"
#include "pemrik_desktop/commands/connections/telegram.hpp"
#include "pemrik_desktop/commands/connections/whatsapp.hpp"

namespace pemrik_desktop {

void add_connections_commands(Bodies& bodies) {
  add_pick_export_commands(bodies);
  add_connected_account_commands(bodies);
  add_service_app_commands(bodies);
  add_link_commands(bodies);
  add_import_commands(bodies);
  add_connect_commands(bodies);
  add_telegram_commands(bodies);
  // The LinkedIn window and WhatsApp.
  add_linkedin_commands(bodies);
  add_whatsapp_commands(bodies);
}

}  // namespace pemrik_desktop
