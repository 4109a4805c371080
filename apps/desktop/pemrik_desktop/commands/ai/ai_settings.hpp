// The AI settings as every Ask answer and the AI settings commands read them: the drive's
// `[ai]` settings with their defaults, the Anthropic key, the keychain name of a service's
// key, the list of models a user can pick, and the one settings change an answer makes (a
// replacement for a ChatGPT plan model that was retired).
#pragma once

#include "pemrik_ask/catalog.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include "pemrik_secrets/secret_store.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

// The drive's AI settings, or the defaults when it has no `[ai]` table; a retired Haiku id
// reads as its successor (the file keeps it).
std::expected<pemrik_core::config::AiSettings, std::string> ai_settings(const pemrik_core::Drive& drive);

// `ANTHROPIC_API_KEY` when it is set and not blank, else the keychain item; none when neither.
std::expected<std::optional<std::string>, std::string> anthropic_key(const pemrik_secrets::SecretStore& secrets);

// "ai-endpoint:{name}" for a service name of 1 to 64 lowercase letters, digits and hyphens.
std::expected<std::string, std::string> endpoint_key_name(std::string_view name);

// The catalogue's models followed by the custom models whose ids it doesn't have yet.
std::vector<pemrik_ask::catalog::ModelInfo> all_models(const pemrik_core::config::AiSettings& settings);

// Stores the replacement as the ChatGPT plan model; nothing else changes.
std::expected<void, std::string> after_retired_model(const pemrik_core::Drive& drive, std::string_view id,
                                                     std::string_view name);

}  // namespace pemrik_desktop
