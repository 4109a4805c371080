// Which AI answers a question: the model asked for (or the settings' default) looked up in
// the model list and turned into a ready `Asker` with its answer options. The chat answer
// task and the one-shot ask both choose here, and both recover here once from a ChatGPT plan
// model that the plan no longer offers.
#pragma once

#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/asker.hpp"
#include "pemrik_ask/error.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_desktop {

class Desktop;

struct ProviderChoice {
  pemrik_ask::Asker asker;
  pemrik_ask::AskOptions options;
};

// The agent and its options for the model (none: the settings' default) over the vaults; the
// options offer no changes, carry no photos and no history, and leave archived folders out.
std::expected<ProviderChoice, std::string> asker_for(Desktop& desktop, const pemrik_core::Drive& drive,
                                                     const pemrik_core::config::AiSettings& settings,
                                                     std::optional<std::string> model,
                                                     const std::vector<std::string>& vaults);

// After a failed answer: none when the failure is not a retired model of the ChatGPT plan
// agent (or the plan has no other model); otherwise the choice to ask again with, its model
// stored in the settings as the new ChatGPT model, or the sentence of the step that failed.
std::optional<std::expected<ProviderChoice, std::string>> after_failure(Desktop& desktop,
                                                                        const pemrik_core::Drive& drive,
                                                                        const ProviderChoice& failed,
                                                                        const pemrik_ask::Error& failure);

}  // namespace pemrik_desktop
