// Connecting a Telegram account step by step, as a Telegram app signs in: the user's own
// Telegram app (`set_telegram_app`), the phone number, the code Telegram sends, the two-step
// password when the account has one, then `connect_telegram`, which stores the session,
// records the connection and syncs it once. The sign-in in progress lives in the state, one
// at a time; `telegram_cancel` drops it.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_telegram_commands(Bodies& bodies);

}  // namespace pemrik_desktop
