// The vault commands of the sidebar and the vault dialogs: `vault_details` lists the vaults
// with their icons and descriptions, `create_vault` and `update_vault` add and change one.
// The checks on names, icons and descriptions are the drive model's.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_vault_commands(Bodies& bodies);

}  // namespace pemrik_desktop
