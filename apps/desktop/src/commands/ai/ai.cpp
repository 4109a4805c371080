#include "pemrik_desktop/commands/ai/ai.hpp"

#include "pemrik_desktop/commands/ai/account.hpp"
#include "pemrik_desktop/commands/ai/vaults.hpp"

namespace pemrik_desktop {

void add_ai_commands(Bodies& bodies) {
  add_account_commands(bodies);
  add_vault_commands(bodies);
}

}  // namespace pemrik_desktop
