// The AI app commands of the AI access screen: the list of apps with when each last used the
// drive, adding one, opening or closing one vault to it, revoking its access and removing
// it. The rights themselves are the `[[client]]` entries the MCP server checks.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {

void add_app_commands(Bodies& bodies);

// The id an app's typed name gives: lower-case ASCII letters, digits and single dashes, at
// most 40 characters; none when nothing of the name is left.
std::optional<std::string> app_id_from(std::string_view name);

// Opens (`read`, `write`) or closes (`none`) one vault to the app in the settings value.
pemrik_core::Status set_vault_access(pemrik_core::config::Config& settings, std::string_view app,
                                     std::string_view vault, std::string_view access);

}  // namespace pemrik_desktop
