// The service apps that stand before every account connection, for the Connections screen
// and the connect wizard: `google_status` (which apps are set up, the addresses and Slack
// scopes the user registers, the LinkedIn mode, the connections), the three client setters,
// and `cancel_sign_in`, which ends every browser sign-in waiting at that moment. Slack's
// client secret lives in the secret store under "slack-app:{client id}".
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/config/config.hpp"

#include "pemrik_sync/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {

void add_service_app_commands(Bodies& bodies);

// The secret-store name of a Slack app's client secret.
std::string slack_secret_key(std::string_view client_id);

// The Slack app's client secret: the secret store's, else one left in the settings by an
// older version, which is then moved into the store and out of the settings (`edit` rewrites
// the settings); nothing when the app has none.
pemrik_sync::Result<std::optional<std::string>> slack_client_secret(
    const pemrik_core::Drive& drive, const pemrik_secrets::SecretStore& secrets);

}  // namespace pemrik_desktop
