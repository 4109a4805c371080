// Web access as the desktop runs it: `open_web` (the setup step's, `set_web_access`'s,
// `set_ngrok_token`'s and `set_feature`'s start) stops what runs, then opens the drive's web
// server through the user's ngrok agent with the token from the keychain, and watches the
// agent so a tunnel that dies shows as failed. The outcome lands in the state's web state.
#pragma once

#include <expected>
#include <string>

namespace pemrik_desktop {

class Desktop;

// Starts (or restarts) web access; answers the failure it recorded, if any.
std::expected<void, std::string> open_web(Desktop& desktop);

// Stops web access if it runs and clears its last failure.
void close_web(Desktop& desktop);

}  // namespace pemrik_desktop
