// The product account commands behind the account gate and the Settings account section:
// `account_status`, `account_sign_up`, `account_sign_in` and `account_sign_out`. They need no
// drive; the session lives in the secret store as "account:session".
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <string>

namespace pemrik_desktop {

// The account service's base address: `PEMRIK_ACCOUNTS_URL`, else the build's default (empty:
// no service, so every account command fails with the network sentence).
std::string accounts_url();

void add_account_commands(Bodies& bodies);

}  // namespace pemrik_desktop
