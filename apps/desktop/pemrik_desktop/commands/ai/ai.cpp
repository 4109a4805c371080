/*
 * Fills the command table for the ai area by handing the same table to each group's add function
 * in turn. The bodies themselves live with their groups.
 */
#include "pemrik_desktop/commands/ai/ai.hpp"

#include "pemrik_desktop/commands/ai/account.hpp"
#include "pemrik_desktop/commands/ai/activity.hpp"
#include "pemrik_desktop/commands/ai/apps.hpp"
#include "pemrik_desktop/commands/ai/connect.hpp"
#include "pemrik_desktop/commands/ai/features.hpp"
#include "pemrik_desktop/commands/ai/vaults.hpp"
#include "pemrik_desktop/commands/ai/web.hpp"
#include "pemrik_desktop/commands/ai/ask.hpp"
// AI settings
#include "pemrik_desktop/commands/ai/ai_services.hpp"
#include "pemrik_desktop/commands/ai/ai_status.hpp"
#include "pemrik_desktop/commands/ai/chatgpt_plan.hpp"
#include "pemrik_desktop/commands/ai/claude_code_status.hpp"
#include "pemrik_desktop/commands/ai/speech.hpp"

namespace pemrik_desktop {

// The table is filled in place through the reference. Including a group's header registers
// nothing, so a new group needs its call here as well.
void add_ai_commands(Bodies& bodies) {
  add_account_commands(bodies);
  add_activity_commands(bodies);
  add_app_commands(bodies);
  // This group sits in a namespace of its own, hence the qualified call.
  connect::add_connect_commands(bodies);
  add_feature_commands(bodies);
  add_vault_commands(bodies);
  add_web_commands(bodies);
  add_ask_commands(bodies);
  // AI settings
  add_ai_status_commands(bodies);
  add_ai_service_commands(bodies);
  add_chatgpt_plan_commands(bodies);
  add_claude_code_commands(bodies);
  add_speech_commands(bodies);
}

}  // namespace pemrik_desktop
