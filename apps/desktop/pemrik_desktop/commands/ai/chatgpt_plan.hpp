// The user's ChatGPT plan as an answer source: the sign-in through the browser (which makes
// the plan the provider when the account allows plan use), the sign-out with revocation, the
// plan's models and the chosen one. The Settings "Answers" section calls these; the model
// list, the AI status and the answer road make their clients with `chatgpt_client`.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_sync/chatgpt/client.hpp"

namespace pemrik_desktop {

class Desktop;

// The product name the sign-in shows the account service.
inline constexpr std::string_view kProductName = "Pemrik";

// A client over the desktop's secret store and the service's addresses (a test driver's fake
// when the hooks name one).
pemrik_sync::chatgpt::ChatGpt chatgpt_client(Desktop& desktop);
// The same over a store and the hooks' two addresses (empty: the service's own), for work
// that may outlive the command.
pemrik_sync::chatgpt::ChatGpt chatgpt_client(const pemrik_secrets::SecretStore& store, std::string_view issuer,
                                             std::string_view api);

void add_chatgpt_plan_commands(Bodies& bodies);

}  // namespace pemrik_desktop
