#include "pemrik_desktop/commands/ai/ai.hpp"

#include "pemrik_desktop/commands/ai/account.hpp"
#include "pemrik_desktop/commands/ai/activity.hpp"
#include "pemrik_desktop/commands/ai/apps.hpp"
#include "pemrik_desktop/commands/ai/connect.hpp"
#include "pemrik_desktop/commands/ai/features.hpp"
#include "pemrik_desktop/commands/ai/vaults.hpp"
#include "pemrik_desktop/commands/ai/web.hpp"

namespace pemrik_desktop {

void add_ai_commands(Bodies& bodies) {
  add_account_commands(bodies);
  add_activity_commands(bodies);
  add_app_commands(bodies);
  connect::add_connect_commands(bodies);
  add_feature_commands(bodies);
  add_vault_commands(bodies);
  add_web_commands(bodies);
}

}  // namespace pemrik_desktop
