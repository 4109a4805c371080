// The web access commands: its status, the user's switch, the ngrok token, and each AI app's
// own web link with the key only that app holds (its fingerprint in the settings, the key in
// the keychain as "web-link:{id}").
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/drive.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_desktop {

struct AppState;

void add_web_commands(Bodies& bodies);

// A new key for the app: its fingerprint saved in the settings, then the key in the keychain.
std::expected<std::string, std::string> new_web_key(const AppState& state, const pemrik_core::Drive& drive, std::string_view app);

}  // namespace pemrik_desktop
