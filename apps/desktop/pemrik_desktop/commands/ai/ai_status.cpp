/*
 * Reports which AI models and services the user can use, and stores the default model. `ai_status`
 * judges only the chosen provider, `list_models` gathers all models and services, `service_models`
 * asks a single service, and `set_default_model` writes the choice to the drive. Each opens the
 * drive and reads its settings through `ai_settings`. In `list_models` the slow requests run on
 * threads of their own and are collected against one shared deadline, so a late one is replaced or
 * left out and doesn't fail the command.
 */
#include "pemrik_desktop/commands/ai/ai_status.hpp"

#include "pemrik_desktop/commands/ai/ai_settings.hpp"
#include "pemrik_desktop/commands/ai/ai_services.hpp"
#include "pemrik_desktop/commands/ai/chatgpt_plan.hpp"
#include "pemrik_desktop/commands/ai/claude_code_status.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_ask/catalog.hpp"

#include "pemrik_sync/chatgpt/credentials.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>

namespace pemrik_desktop {
namespace {

namespace catalog = pemrik_ask::catalog;
namespace chatgpt = pemrik_sync::chatgpt;
namespace config = pemrik_core::config;
using json = nlohmann::ordered_json;

// `list_models` shows these even when the settings don't mention them. The transparent comparison
// lets a name be looked up without building a string.
const std::set<std::string, std::less<>> kBuiltInServices = {"gemini", "groq", "lmstudio", "ollama", "openai", "openrouter"};

// This goes by the service's name, while `catalog::is_local` goes by its address. `list_models`
// spells out the same two names for its requests, so a new local server belongs in both places.
bool is_local_server(std::string_view name) { return name == "lmstudio" || name == "ollama"; }

// The switch has no default, so a compiler can warn when a provider is added without a word.
std::string_view provider_word(config::AiProvider provider) {
  switch (provider) {
    case config::AiProvider::Anthropic: return "anthropic";
    case config::AiProvider::ChatGpt: return "chatgpt";
    case config::AiProvider::Compatible: return "compatible";
    case config::AiProvider::ClaudeCode: return "claudecode";
  }
  return "anthropic";
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Runs the work on a thread of its own; the caller waits as long as it wants and may leave it
// running (the work owns everything it uses).
template <typename F> std::future<std::invoke_result_t<F>> in_background(F work) {
  // The thread and this function share the task, so it lives until the work is done. The future of
  // a packaged task doesn't block when it is destroyed, unlike one from `std::async`, and that is
  // what lets a caller walk away. An exception in the work is kept and comes out of `get`.
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(work));
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  return result;
}

// Empty means the time ran out, and the work goes on unobserved. When `T` is itself optional there
// are two layers: the outer is empty for late work, the inner for work that finished without a
// result. `get` uses the future up, so a value can be taken only once.
template <typename T> std::optional<T> by(std::future<T>& pending, std::chrono::steady_clock::time_point deadline) {
  if (pending.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return pending.get();
}

// Each provider has its own model field, so changing provider and back finds the earlier choice
// again. The result is empty when the provider has no model chosen.
std::optional<std::string> default_model(const config::AiSettings& ai) {
  switch (ai.provider) {
    case config::AiProvider::Anthropic: return ai.model;
    case config::AiProvider::ChatGpt: return ai.chatgpt_model;
    case config::AiProvider::Compatible: return ai.compatible_model;
    case config::AiProvider::ClaudeCode: return ai.claude_code_model;
  }
  return std::nullopt;
}

// Readiness is passed in because it depends on keys, the plan and running servers, which the model
// itself doesn't know.
json model_json(const catalog::ModelInfo& model, catalog::Readiness readiness) {
  return json{{"id", model.id},
              {"name", model.name},
              {"maker", model.maker},
              {"family", catalog::text(model.family)},
              {"tier", catalog::text(model.tier)},
              {"provider", catalog::text(model.provider)},
              {"provider_model", model.provider_model},
              {"endpoint", optional_text(model.endpoint)},
              {"context_window", model.context_window},
              {"strengths", model.strengths},
              {"tools", model.tools},
              {"readiness", catalog::text(readiness)}};
}

// The service's key: a non-empty stored one, or none.
std::expected<std::optional<std::string>, std::string> service_key(const pemrik_secrets::SecretStore& secrets,
                                                                   std::string_view item) {
  auto key = secrets.get(item);
  if (!key) return std::unexpected(err(key.error()));
  if (*key && (*key)->empty()) return std::nullopt;
  return *key;
}

// `has_key` says whether the chosen provider is ready, worked out differently for each. It starts
// false, and a branch that breaks early, such as one without a chosen model, leaves it so; only a
// failing read makes the command fail.
Answer ai_status(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto ai = ai_settings(*drive);
  if (!ai) return Answer::error(ai.error());
  const auto& secrets = *desktop.state().secrets;
  // Read whatever the provider is, since the reply has a `chatgpt` part each time; a failure here
  // ends the command even when Anthropic is chosen.
  auto plan = chatgpt::status(secrets);
  if (!plan) return Answer::error(err(plan.error()));
  bool has_key = false;
  switch (ai->provider) {
    case config::AiProvider::Anthropic:
    // With the ChatGPT plan chosen, `has_key` still speaks of the Anthropic key; the plan's own
    // state is in the `chatgpt` part.
    case config::AiProvider::ChatGpt: {
      auto key = anthropic_key(secrets);
      if (!key) return Answer::error(key.error());
      has_key = key->has_value();
      break;
    }
    case config::AiProvider::ClaudeCode: {
      // There is no key to look up for Claude Code, so being installed and signed in takes its
      // place.
      const auto status = claude_code(false);
      has_key = status.installed && status.signed_in;
      break;
    }
    case config::AiProvider::Compatible: {
      if (!ai->compatible_model) break;
      // The lambda ends the life of `Waiting` as soon as the models are there, before the secret
      // store is read.
      const auto models = [&] {
        Waiting catalogue;
        return all_models(*ai);
      }();
      const auto found = std::ranges::find(models, *ai->compatible_model, &catalog::ModelInfo::id);
      if (found == models.end()) break;
      // A model without a service gives an empty name, which `endpoint_key_name` refuses, so
      // `has_key` stays false.
      const std::string name = found->endpoint.value_or("");
      auto item = endpoint_key_name(name);
      if (!item) break;
      const std::string url = catalog::endpoint_url(name, ai->endpoints).value_or("");
      auto key = service_key(secrets, *item);
      if (!key) return Answer::error(key.error());
      // A service at a local address counts as keyed without a stored key.
      const bool keyed = key->has_value() || catalog::is_local(url);
      // Stays unset for services other than the two local servers, which are the only ones asked
      // for a list here.
      std::optional<std::vector<std::string>> local;
      if (is_local_server(name)) {
        Waiting listing;
        local = catalog::local_models(url);
      }
      // The plan and Claude Code arguments are fixed because this branch judges a service's model.
      has_key = catalog::readiness(*found, keyed, false, local, catalog::ClaudeCodeState::NotInstalled) ==
                catalog::Readiness::Ready;
      break;
    }
  }
  auto anthropic = json::array();
  for (const auto& [id, name] : kAnthropicModels) anthropic.push_back({id, name});
  return json_answer({{"provider", provider_word(ai->provider)},
                      {"claude_code_model", optional_text(ai->claude_code_model)},
                      {"has_key", has_key},
                      {"model", ai->model},
                      {"models", anthropic},
                      {"chatgpt", {{"signed_in", plan->signed_in}, {"email", optional_text(plan->email)}, {"plan", plan->plan}}},
                      {"chatgpt_model", optional_text(ai->chatgpt_model)},
                      {"chatgpt_model_name", optional_text(ai->chatgpt_model_name)},
                      {"compatible_model", optional_text(ai->compatible_model)},
                      {"manage_usage_url", kManageUsageUrl}});
}

// What `list_models` found out about one service, kept so that the pass over the models needs no
// second lookup.
struct EndpointStatus {
  std::string url;
  bool has_key = false;
  // Unset for a service that isn't asked, true when its list arrived, false when it failed or came
  // too late.
  std::optional<bool> running;
  bool local = false;
  // Empty both for a service that wasn't asked and for one that gave no list; `running` tells the
  // two apart.
  std::optional<std::vector<std::string>> listed;
};

// Starts the slow requests, reads the Anthropic key meanwhile, then collects the answers, settles
// each service and last judges each model by its service. Services have to come before models,
// since a model's readiness uses its service's key, address and list.
Answer list_models(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto ai = ai_settings(*drive);
  if (!ai) return Answer::error(ai.error());
  // A copy, which the plan's thread copies again: that thread may still be running after this
  // command has answered.
  const auto secrets = desktop.state().secrets;
  auto plan = chatgpt::status(*secrets);
  if (!plan) return Answer::error(err(plan.error()));

  // The catalogue, the plan's models and the two local servers are asked side by side, so a
  // slow one costs its wait once instead of adding to the others'.
  const auto deadline = std::chrono::steady_clock::now() + kListingWait + std::chrono::milliseconds(500);
  // The settings are copied into the work for the same reason; a reference to `ai` could dangle.
  auto catalogue = in_background([settings = *ai] { return all_models(settings); });
  std::optional<std::future<std::optional<chatgpt::Models>>> plan_models;
  if (plan->plan)
    plan_models = in_background([secrets, issuer = desktop.hooks().chatgpt_issuer, api = desktop.hooks().chatgpt_api] {
      // A failed request becomes an empty result, so it costs the plan's models but not the whole
      // list.
      auto listed = chatgpt_client(*secrets, issuer, api).models();
      return listed ? std::optional(std::move(*listed)) : std::nullopt;
    });
  // Each address is worked out before its thread starts, so the threads don't touch the settings.
  // Each future is used up once, by the loop over `names`, where no name comes twice.
  std::map<std::string, std::future<std::optional<std::vector<std::string>>>, std::less<>> local_lists;
  for (const char* name : {"lmstudio", "ollama"})
    local_lists.emplace(name, in_background([url = catalog::endpoint_url(name, ai->endpoints).value_or("")] {
                          return catalog::local_models(url);
                        }));

  // Returning here leaves the started work running, which is allowed as it owns what it uses.
  auto key = anthropic_key(*secrets);
  if (!key) return Answer::error(key.error());

  Waiting network;
  // A late catalogue is replaced by the built-in one, without the merging of custom models that
  // `all_models` does.
  auto models = by(catalogue, deadline).value_or(catalog::built_in());
  if (plan->plan) {
    const auto listed = by(*plan_models, deadline);
    // The first test is for arriving in time, the second for the request having worked.
    if (listed && *listed)
      for (const auto& [id, name] : **listed) models.push_back(catalog::chatgpt_model(id, name));
  } else {
    // Without a plan a single entry stands for all of its models, so ChatGPT still appears in the
    // list.
    models.push_back(catalog::chatgpt_model("chatgpt-plan", "ChatGPT (your plan)"));
  }

  // Services come from three places: the built-in names, the settings and the models. The set
  // drops duplicates and sorts them, so the reply is in order of name.
  std::set<std::string, std::less<>> names(kBuiltInServices);
  for (const auto& [name, url] : ai->endpoints) names.insert(name);
  for (const auto& model : models)
    if (model.endpoint) names.insert(*model.endpoint);

  std::map<std::string, EndpointStatus, std::less<>> services;
  auto endpoints = json::array();
  for (const auto& name : names) {
    auto item = endpoint_key_name(name);
    // A name in the settings that doesn't fit, like `My Server`, is left out instead of failing
    // the list.
    if (!item) continue;
    EndpointStatus status;
    status.url = catalog::endpoint_url(name, ai->endpoints).value_or("");
    auto stored = service_key(*secrets, *item);
    if (!stored) return Answer::error(stored.error());
    status.has_key = stored->has_value();
    status.local = catalog::is_local(status.url);
    if (auto pending = local_lists.find(name); pending != local_lists.end()) {
      // Folds the two layers into one, so late and failed look the same. The deadline is shared:
      // once it has passed, the next server gets no further wait, though an answer already there
      // is still taken.
      status.listed = by(pending->second, deadline).value_or(std::nullopt);
      status.running = status.listed.has_value();
    }
    endpoints.push_back({{"name", name},
                         {"url", status.url},
                         {"has_key", status.has_key},
                         {"running", status.running ? json(*status.running) : json(nullptr)},
                         {"builtin", kBuiltInServices.contains(name)},
                         {"local", status.local}});
    // The status is moved away here, so this has to follow the reply entry that reads it.
    services.emplace(name, std::move(status));
  }

  // Asked once, before the loop, and used for all models.
  const auto claude = claude_code_state(claude_code(false));
  auto listed = json::array();
  for (const auto& model : models) {
    // The Anthropic key counts only for Anthropic's models. Others start over at false, and one
    // without a service, such as a plan model, stays there and is judged with the plan flag.
    bool keyed = key->has_value();
    std::optional<std::vector<std::string>> local;
    if (model.provider != catalog::Provider::Anthropic) {
      keyed = false;
      if (model.endpoint) {
        const auto service = services.find(*model.endpoint);
        // A service left out for its name takes its models with it.
        if (service == services.end()) continue;
        // A key alone isn't enough: a service with a stored key but no address is not keyed.
        keyed = (service->second.has_key || service->second.local) && !service->second.url.empty();
        local = service->second.listed;
      }
    }
    listed.push_back(model_json(model, catalog::readiness(model, keyed, plan->plan, local, claude)));
  }
  return json_answer({{"models", listed},
                      {"endpoints", endpoints},
                      {"default_model", optional_text(default_model(*ai))},
                      {"has_anthropic_key", key->has_value()}});
}

// Asks one service what it offers. Here a failed request is the command's error, unlike in
// `list_models`, which passes over it.
Answer service_models(Desktop& desktop, const Arguments& args) {
  const auto& name = args.get<std::string>("name");
  auto item = endpoint_key_name(name);
  if (!item) return Answer::error(item.error());
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto ai = ai_settings(*drive);
  if (!ai) return Answer::error(ai.error());
  const auto url = catalog::endpoint_url(name, ai->endpoints);
  if (!url) return Answer::error("Set this service's address first.");
  auto key = service_key(*desktop.state().secrets, *item);
  if (!key) return Answer::error(key.error());
  auto offered = [&] {
    Waiting listing;
    // A service without a stored key is asked with an empty one, so a missing key is no error at
    // this point.
    return catalog::service_models(*url, key->value_or(""));
  }();
  if (!offered) return Answer::error(offered.error());
  auto list = json::array();
  // `context_window` and `tools` are null when the service doesn't state them, which is different
  // from 0 or false.
  for (const auto& model : *offered)
    list.push_back({{"id", model.id},
                    {"name", model.name},
                    {"context_window", model.context_window ? json(*model.context_window) : json(nullptr)},
                    {"tools", model.tools ? json(*model.tools) : json(nullptr)}});
  return json_answer(list);
}

// The catalogue and the settings have separate enums. Matching them by name and not by a cast
// keeps the stored provider right even if their orders differ.
config::AiProvider settings_provider(catalog::Provider provider) {
  switch (provider) {
    case catalog::Provider::Anthropic: return config::AiProvider::Anthropic;
    case catalog::Provider::ChatGpt: return config::AiProvider::ChatGpt;
    case catalog::Provider::Compatible: return config::AiProvider::Compatible;
    case catalog::Provider::ClaudeCode: return config::AiProvider::ClaudeCode;
  }
  return config::AiProvider::Anthropic;
}

Answer set_default_model(Desktop& desktop, const Arguments& args) {
  const auto& id = args.get<std::string>("id");
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto ai = ai_settings(*drive);
  if (!ai) return Answer::error(ai.error());
  Waiting network;
  auto models = all_models(*ai);
  // The plan is asked only for an id that `all_models` doesn't have, so choosing any other model
  // makes no request to it. For an unknown id, a failing plan request is reported before "Unknown
  // model." can be.
  if (std::ranges::find(models, id, &catalog::ModelInfo::id) == models.end()) {
    auto plan = chatgpt_client(desktop).models();
    if (!plan) return Answer::error(err(plan.error()));
    for (const auto& [plan_id, name] : *plan) models.push_back(catalog::chatgpt_model(plan_id, name));
  }
  // The search is done again because adding models may move the vector's storage and make an
  // earlier iterator invalid.
  const auto found = std::ranges::find(models, id, &catalog::ModelInfo::id);
  if (found == models.end()) return Answer::error("Unknown model.");
  auto edited = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
    auto& stored = settings.ai ? *settings.ai : settings.ai.emplace();
    // Provider and model change in the same edit, so they can't be saved out of step. The model
    // fields of the other providers keep their values.
    stored.provider = settings_provider(found->provider);
    switch (found->provider) {
      case catalog::Provider::Anthropic: stored.model = found->id; break;
      case catalog::Provider::ChatGpt:
        // For the plan this is the provider's own model id, while the other cases store the
        // catalogue's id. The name is saved beside it, so `ai_status` can send it without asking
        // for the plan's models.
        stored.chatgpt_model = found->provider_model;
        stored.chatgpt_model_name = found->name;
        break;
      case catalog::Provider::Compatible: stored.compatible_model = found->id; break;
      case catalog::Provider::ClaudeCode: stored.claude_code_model = found->id; break;
    }
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

}  // namespace

void add_ai_status_commands(Bodies& bodies) {
  bodies.add("ai_status", {[](Desktop& desktop, const Arguments&) { return ai_status(desktop); }});
  bodies.add("list_models", {[](Desktop& desktop, const Arguments&) { return list_models(desktop); }});
  bodies.add("service_models", {service_models});
  bodies.add("set_default_model", {set_default_model});
}

}  // namespace pemrik_desktop
