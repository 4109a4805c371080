/*
 * Carries out the changes a user makes to AI keys, services and models. Keys go to the secret
 * store, while addresses, custom models, the provider and the model go into the drive's settings,
 * mostly through `change_settings`. Where input is checked, that happens before the first write,
 * so refused input changes nothing. Removing the chosen compatible model also moves the provider
 * off `Compatible`, so the two settings stay in step.
 */
#include "pemrik_desktop/commands/ai/ai_services.hpp"

#include "pemrik_desktop/commands/ai/ai_settings.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_ask/catalog.hpp"

#include "pemrik_core/unicode.hpp"

#include "pemrik_sync/chatgpt/credentials.hpp"

#include <algorithm>
#include <functional>

namespace pemrik_desktop {
namespace {

namespace catalog = pemrik_ask::catalog;
namespace config = pemrik_core::config;
using pemrik_core::unicode::trim;

// `anthropic_key` in ai_settings.cpp reads this same item by a literal of its own; the two must
// match, or a key saved here is never found.
constexpr std::string_view kAnthropicItem = "anthropic:api-key";

// Creates the AI settings on first use. Code that only removes things tests `settings.ai` first
// instead, so that it doesn't add an empty table.
config::AiSettings& ai_of(config::Config& settings) { return settings.ai ? *settings.ai : settings.ai.emplace(); }

// Opens the drive and makes one change to its settings.
Answer change_settings(Desktop& desktop, const std::function<void(config::Config&)>& change) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  // The change returns nothing and this wrapper reports success, so a change can't refuse the
  // edit; checks belong before the call to `change_settings`.
  auto edited = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
    change(settings);
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

Answer stored(const pemrik_sync::Status& done) { return done ? Answer::null() : Answer::error(err(done.error())); }

Answer set_ai_key(Desktop& desktop, const Arguments& args) {
  // Trimming comes before the test, so a key of spaces alone is refused and doesn't replace a
  // stored one.
  const auto key = trim(args.get<std::string>("key"));
  if (key.empty()) return Answer::error("Paste your API key first.");
  return stored(desktop.state().secrets->set(kAnthropicItem, key));
}

Answer set_endpoint_key(Desktop& desktop, const Arguments& args) {
  // This doubles as the check of the name: one that doesn't fit has no item name, and its error is
  // the answer.
  auto item = endpoint_key_name(args.get<std::string>("name"));
  if (!item) return Answer::error(item.error());
  const auto key = trim(args.get<std::string>("key"));
  // An empty key means forget it, unlike in `set_ai_key`, which refuses one and leaves removal to
  // `forget_ai_key`.
  if (key.empty()) return stored(desktop.state().secrets->remove(*item));
  return stored(desktop.state().secrets->set(*item, key));
}

Answer set_endpoint_url(Desktop& desktop, const Arguments& args) {
  const auto& name = args.get<std::string>("name");
  // Only the check is wanted here. It keeps the names in `endpoints` to those that can also have a
  // key item.
  if (auto item = endpoint_key_name(name); !item) return Answer::error(item.error());
  // Slashes at the end are cut before the address is checked and stored, so one ending in `/v1//`
  // is kept ending in `/v1`.
  auto url = trim(args.get<std::string>("url"));
  while (url.ends_with('/')) url.remove_suffix(1);
  if (auto refused = catalog::validate_url(url)) return Answer::error(*refused);
  return change_settings(desktop, [&](config::Config& settings) { ai_of(settings).endpoints[name] = std::string(url); });
}

Answer remove_endpoint(Desktop& desktop, const Arguments& args) {
  const auto& name = args.get<std::string>("name");
  auto item = endpoint_key_name(name);
  if (!item) return Answer::error(item.error());
  // The key goes first: if the secret store fails, the service is still in the settings and can be
  // removed again.
  if (auto removed = desktop.state().secrets->remove(*item); !removed) return Answer::error(err(removed.error()));
  return change_settings(desktop, [&](config::Config& settings) {
    if (!settings.ai) return;
    auto& ai = *settings.ai;
    ai.endpoints.erase(name);
    std::erase_if(ai.custom_models, [&](const config::CustomModel& model) { return model.endpoint == name; });
    // The colon belongs to the test: removing `groq` clears a chosen `groq:llama` but leaves
    // `groq2:llama` alone.
    if (ai.compatible_model && ai.compatible_model->starts_with(name + ":")) {
      ai.compatible_model.reset();
      // `Compatible` has no model left to use at this point, so the provider falls back; any other
      // provider stays as it was.
      if (ai.provider == config::AiProvider::Compatible) ai.provider = config::AiProvider::Anthropic;
    }
  });
}

Answer add_custom_model(Desktop& desktop, const Arguments& args) {
  const auto& endpoint = args.get<std::string>("endpoint");
  if (auto item = endpoint_key_name(endpoint); !item) return Answer::error(item.error());
  const std::string model(trim(args.get<std::string>("model")));
  if (!catalog::valid_model_id(model))
    return Answer::error("Enter the model's id as the service writes it, like anthropic/claude-opus-5.5.");
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto ai = ai_settings(*drive);
  if (!ai) return Answer::error(ai.error());
  if (!catalog::endpoint_url(endpoint, ai->endpoints)) return Answer::error("Set this service's address first.");
  // The setting is stored the other way round, as `no_tools`. Only an explicit `tools: false` sets
  // it; a missing argument doesn't equal false, so tools stay on.
  config::CustomModel added{endpoint, model, std::nullopt, args.maybe<std::uint64_t>("contextWindow"),
                            args.maybe<bool>("tools") == false};
  // A name of blanks counts as none and leaves the model without a name of its own.
  if (auto name = args.maybe<std::string>("name"); name && !trim(*name).empty()) added.name = std::string(trim(*name));
  auto edited = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
    auto& models = ai_of(settings).custom_models;
    // Adding the same service and model again replaces the old entry and puts the new one last, so
    // the pair is stored once with its latest name, window and tools.
    std::erase_if(models, [&](const config::CustomModel& one) { return one.endpoint == endpoint && one.model == model; });
    models.push_back(added);
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  // The reply is the id that `remove_custom_model` takes: service `ollama` and model `llama3:8b`
  // give `ollama:llama3:8b`.
  return Answer::value(json_string(endpoint + ":" + model));
}

Answer remove_custom_model(Desktop& desktop, const Arguments& args) {
  const auto& id = args.get<std::string>("id");
  return change_settings(desktop, [&](config::Config& settings) {
    if (!settings.ai) return;
    auto& ai = *settings.ai;
    // Ids are joined and compared whole, so a colon within the model's own id needs no special
    // care.
    std::erase_if(ai.custom_models, [&](const config::CustomModel& one) { return one.endpoint + ":" + one.model == id; });
    if (ai.compatible_model == id) {
      ai.compatible_model.reset();
      if (ai.provider == config::AiProvider::Compatible) ai.provider = config::AiProvider::Anthropic;
    }
  });
}

Answer set_ai_provider(Desktop& desktop, const Arguments& args) {
  const auto& word = args.get<std::string>("provider");
  // `Compatible` and `ClaudeCode` can't be chosen here; `set_default_model` sets those together
  // with their model.
  if (word != "anthropic" && word != "chatgpt") return Answer::error("Unknown provider.");
  const bool plan = word == "chatgpt";
  // The plan has to be usable before the provider is switched, so a failed check leaves the
  // present provider in place.
  if (plan) {
    auto status = pemrik_sync::chatgpt::status(*desktop.state().secrets);
    if (!status) return Answer::error(err(status.error()));
    if (!status->plan) return Answer::error("Continue with ChatGPT first (and allow plan use).");
  }
  return change_settings(desktop, [&](config::Config& settings) {
    ai_of(settings).provider = plan ? config::AiProvider::ChatGpt : config::AiProvider::Anthropic;
  });
}

Answer set_ai_model(Desktop& desktop, const Arguments& args) {
  const auto& model = args.get<std::string>("model");
  // The first half of each known pair is the id. Only the model is stored; the provider isn't
  // touched.
  if (std::ranges::none_of(kAnthropicModels, [&](const auto& known) { return known.first == model; }))
    return Answer::error("Unknown model.");
  return change_settings(desktop, [&](config::Config& settings) { ai_of(settings).model = model; });
}

}  // namespace

void add_ai_service_commands(Bodies& bodies) {
  bodies.add("set_ai_key", {set_ai_key});
  bodies.add("forget_ai_key", {[](Desktop& desktop, const Arguments&) {
               return stored(desktop.state().secrets->remove(kAnthropicItem));
             }});
  bodies.add("set_endpoint_key", {set_endpoint_key});
  bodies.add("set_endpoint_url", {set_endpoint_url, true});
  bodies.add("remove_endpoint", {remove_endpoint, true});
  bodies.add("add_custom_model", {add_custom_model, true});
  bodies.add("remove_custom_model", {remove_custom_model, true});
  bodies.add("set_ai_provider", {set_ai_provider, true});
  bodies.add("set_ai_model", {set_ai_model, true});
}

}  // namespace pemrik_desktop
