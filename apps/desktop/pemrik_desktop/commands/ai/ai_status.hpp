// What the Settings "Answers" section and the Ask model menu show about who answers: the AI
// status (the provider, each provider's model, whether it can answer now, the ChatGPT
// sign-in), the model list with each model's readiness and the state of every known
// OpenAI-style service, a service's own model listing, and the choice of the default model.
// A service name that breaks the name rule (typed into the settings, or sent by a catalogue)
// leaves that service and its models out instead of failing the whole list.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <chrono>
#include <string_view>

namespace pemrik_desktop {

inline constexpr std::string_view kManageUsageUrl = "https://chatgpt.com/settings/usage";
// How long the model list waits for the catalogue, the plan's models and each local server.
inline constexpr std::chrono::seconds kListingWait{3};

void add_ai_status_commands(Bodies& bodies);

}  // namespace pemrik_desktop
