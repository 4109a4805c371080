/*
 * Turns a model choice into an agent ready to answer, with its address, key and ask options filled
 * in. `asker_for` takes the id it is given, or else the one in the settings, finds it in the model
 * list and builds the agent for that entry's provider; some ids missing from the list are tried as
 * models of the ChatGPT plan. `after_failure` works on a choice that has already failed: when the
 * plan no longer offers the model, it stores a replacement and returns a new choice. Problems such
 * as a missing key or address come back as text for the user.
 */
#include "pemrik_desktop/commands/ai/provider_choice.hpp"

#include "pemrik_desktop/commands/ai/ai_settings.hpp"
#include "pemrik_desktop/commands/ai/chatgpt_plan.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_ask/claude_code.hpp"

#include "pemrik_sync/chatgpt/client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace pemrik_desktop {

namespace catalog = pemrik_ask::catalog;
namespace chatgpt = pemrik_sync::chatgpt;
using pemrik_ask::Asker;
using pemrik_core::config::AiProvider;

namespace {

// The token is stored in the agent as a fixed key and nothing here renews it, so it needs time
// left for the whole answer.
constexpr std::chrono::seconds kTokenMargin{1200};

// The Anthropic agent; `PEMRIK_ANTHROPIC_URL` puts another base address in place of the API's
// (a test's loopback fake).
Asker anthropic_asker(std::string key) {
  auto asker = Asker::anthropic(std::move(key));
  // An unset or empty variable changes nothing, and neither does a URL that doesn't begin with the
  // expected base.
  if (const char* base = std::getenv("PEMRIK_ANTHROPIC_URL"); base && *base && asker.url.starts_with(pemrik_ask::kAnthropicBase)) {
    std::string address = base;
    while (address.ends_with('/')) address.pop_back();
    // Only the prefix is exchanged, so the path behind the base stays as it was.
    asker.url.replace(0, pemrik_ask::kAnthropicBase.size(), address);
  }
  return asker;
}

// The ChatGPT plan agent with a token valid for 20 minutes more.
std::expected<Asker, std::string> plan_asker(const chatgpt::ChatGpt& plan) {
  auto token = plan.access_token_for(kTokenMargin);
  if (!token) return std::unexpected(err(token.error()));
  Asker asker;
  asker.kind = catalog::Provider::ChatGpt;
  asker.url = plan.endpoints().api + "/responses";
  asker.key = std::move(*token);
  return asker;
}

// Carries two names for the model: the provider's own id in `model` and the display name in
// `model_name`. `after_failure` searches for a replacement by `model`, so a display name must not
// end up there.
pemrik_ask::AskOptions options_for(std::string model, std::string name, const std::vector<std::string>& vaults) {
  pemrik_ask::AskOptions options;
  options.model = std::move(model);
  options.model_name = std::move(name);
  options.vaults = vaults;
  options.max_steps = 12;
  return options;
}

// The plan's model by id (the first one without an id), as an agent ready to answer.
std::expected<ProviderChoice, std::string> plan_choice(Desktop& desktop, const std::optional<std::string>& id,
                                                       const std::vector<std::string>& vaults) {
  const auto plan = chatgpt_client(desktop);
  auto models = plan.models();
  if (!models) return std::unexpected(err(models.error()));
  // Points into `models`, which must therefore stay unchanged until the function returns.
  const std::pair<std::string, std::string>* chosen = nullptr;
  if (!id) {
    if (models->empty()) return std::unexpected("No ChatGPT models are available for this account.");
    chosen = &models->front();
  } else {
    auto found = std::ranges::find_if(*models, [&](const auto& model) { return model.first == *id; });
    // An id that was asked for by name is never swapped for another model here; only a call
    // without an id gets the first one.
    if (found == models->end()) return std::unexpected("This model is no longer available. Choose another model.");
    chosen = &*found;
  }
  // The token is requested once the model is settled, so an unknown id ends before this step.
  auto asker = plan_asker(plan);
  if (!asker) return std::unexpected(asker.error());
  asker->model = catalog::chatgpt_model(chosen->first, chosen->second);
  return ProviderChoice{std::move(*asker), options_for(chosen->first, chosen->second, vaults)};
}

// Builds the agent for a service with its own address. The address is resolved and checked before
// the key is looked up, so a user who lacks both is told about the address first.
std::expected<Asker, std::string> compatible_asker(Desktop& desktop, const pemrik_core::config::AiSettings& settings,
                                                   const catalog::ModelInfo& model) {
  if (!model.endpoint) return std::unexpected("This model needs a service address.");
  auto address = catalog::endpoint_url(*model.endpoint, settings.endpoints);
  if (!address) return std::unexpected("Set this service's address in Settings first.");
  // The optional holds the reason for a refusal; empty means the address was accepted.
  if (auto refused = catalog::validate_url(*address)) return std::unexpected(*refused);
  auto item = endpoint_key_name(*model.endpoint);
  if (!item) return std::unexpected(item.error());
  auto key = desktop.state().secrets->get(*item);
  if (!key) return std::unexpected(err(key.error()));
  // A stored key is used for local addresses too. Without one, a local address gets an agent with
  // an empty key, and any other address is refused.
  if (*key && !(*key)->empty()) return Asker::compatible(*address, **key);
  if (catalog::is_local(*address)) return Asker::compatible(*address, "");
  return std::unexpected("Add this service's API key in Settings first.");
}

// Pairs the Claude Code tool found on this computer with this program, started in MCP mode, as its
// access to the drive. For vaults A and B the arguments are mcp, --drive, the root, --ask, A,
// --ask, B; with no vaults there is no --ask at all.
std::expected<Asker, std::string> claude_code_asker(Desktop& desktop, const pemrik_core::Drive& drive,
                                                    const std::vector<std::string>& vaults) {
  auto tool = pemrik_ask::claude_code::find();
  if (!tool) return std::unexpected(pemrik_ask::Error(pemrik_ask::error::NoClaudeCode{}).message());
  auto exe = desktop.hooks().executable();
  if (!exe) return std::unexpected(exe.error());
  pemrik_ask::claude_code::DriveTools tools;
  tools.command = exe->string();
  tools.args = {"mcp", "--drive", drive.root().string()};
  for (const auto& vault : vaults) {
    tools.args.emplace_back("--ask");
    tools.args.push_back(vault);
  }
  return Asker::claude_code(*tool, std::move(tools));
}

}  // namespace

std::expected<ProviderChoice, std::string> asker_for(Desktop& desktop, const pemrik_core::Drive& drive,
                                                     const pemrik_core::config::AiSettings& settings,
                                                     std::optional<std::string> model,
                                                     const std::vector<std::string>& vaults) {
  if (!model) {
    // Reached only when the caller named no model. Claude Code is the one provider with a fallback
    // id here.
    switch (settings.provider) {
      case AiProvider::Anthropic: model = settings.model; break;
      case AiProvider::ChatGpt: model = settings.chatgpt_model; break;
      case AiProvider::Compatible: model = settings.compatible_model; break;
      case AiProvider::ClaudeCode: model = settings.claude_code_model.value_or("claude-code:default"); break;
    }
  }
  // Replaced before the lookup, so a setting or a call that still carries the first id is handled
  // as the second.
  if (model && *model == "claude-haiku-4-5") model = "claude-haiku-5-5";
  const auto models = all_models(settings);
  // Without an id there is nothing to look up, so the plan's first model is used.
  if (!model) return plan_choice(desktop, std::nullopt, vaults);
  auto found = std::ranges::find_if(models, [&](const auto& entry) { return entry.id == *model; });
  if (found == models.end()) {
    // An id with a colon, such as "claude-code:default", or with the prefix "claude-" is not tried
    // on the plan. Any other unknown id may be a plan model that the list lacks.
    if (model->find(':') != std::string::npos || model->starts_with("claude-"))
      return std::unexpected("This model is no longer in the catalog. Choose another model.");
    return plan_choice(desktop, model, vaults);
  }
  std::expected<Asker, std::string> asker = std::unexpected(std::string());
  switch (found->provider) {
    case catalog::Provider::Anthropic: {
      auto key = anthropic_key(*desktop.state().secrets);
      // Two layers: an error means the key could not be read, an empty value means there is none.
      if (!key) return std::unexpected(key.error());
      if (!*key) return std::unexpected(pemrik_ask::Error(pemrik_ask::error::NoApiKey{}).message());
      asker = anthropic_asker(std::move(**key));
      break;
    }
    case catalog::Provider::ChatGpt: {
      // The entry already names the model, so a token is enough and the plan's model list is not
      // requested.
      const auto plan = chatgpt_client(desktop);
      asker = plan_asker(plan);
      break;
    }
    case catalog::Provider::Compatible: asker = compatible_asker(desktop, settings, *found); break;
    case catalog::Provider::ClaudeCode: asker = claude_code_asker(desktop, drive, vaults); break;
  }
  if (!asker) return std::unexpected(asker.error());
  asker->model = *found;
  // The provider gets `provider_model`; the entry's `id` served only to find it in the list.
  return ProviderChoice{std::move(*asker), options_for(found->provider_model, found->name, vaults)};
}

// Has three outcomes: nothing, when this failure is not about a lost plan model or no replacement
// exists; an error, when switching to the replacement failed; or a choice to ask again with.
std::optional<std::expected<ProviderChoice, std::string>> after_failure(Desktop& desktop,
                                                                        const pemrik_core::Drive& drive,
                                                                        const ProviderChoice& failed,
                                                                        const pemrik_ask::Error& failure) {
  // Only the plan's own agent can have lost its model; another provider's refusal that happens
  // to mention a model must not rewrite the ChatGPT settings.
  if (failed.asker.kind != catalog::Provider::ChatGpt) return std::nullopt;
  const auto* api = failure.get_if<pemrik_ask::error::Api>();
  if (!api || !chatgpt::model_unavailable(api->text)) return std::nullopt;
  const auto plan = chatgpt_client(desktop);
  auto models = plan.models();
  if (!models) return std::unexpected(err(models.error()));
  auto replacement = chatgpt::replacement_model(failed.options.model, *models);
  if (!replacement) return std::nullopt;
  auto name = std::ranges::find_if(*models, [&](const auto& model) { return model.first == *replacement; });
  // If the replacement is not in the fetched list, its id doubles as the display name.
  const std::string display = name == models->end() ? *replacement : name->second;
  // Stored before the token is requested, so a failure in the token step leaves the replacement in
  // the settings.
  if (auto stored = after_retired_model(drive, *replacement, display); !stored) return std::unexpected(stored.error());
  auto asker = plan_asker(plan);
  if (!asker) return std::unexpected(asker.error());
  asker->model = catalog::chatgpt_model(*replacement, display);
  // Copied from the failed choice, so the vaults and the step limit carry over and only the
  // model's two names change.
  auto options = failed.options;
  options.model = *replacement;
  options.model_name = display;
  return ProviderChoice{std::move(*asker), std::move(options)};
}

}  // namespace pemrik_desktop
