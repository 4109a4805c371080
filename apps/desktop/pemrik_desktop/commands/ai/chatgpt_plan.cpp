/*
 * Signs the user in to and out of ChatGPT, lists the models and records the chosen one. Signing in
 * and out call the account service first and edit the drive's settings after that has succeeded,
 * so a failed call leaves the settings as they were. A command makes its own client over the
 * desktop's secret store, and this code keeps no client between commands.
 */
#include "pemrik_desktop/commands/ai/chatgpt_plan.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_sync/chatgpt/credentials.hpp"

namespace pemrik_desktop {
namespace {

namespace chatgpt = pemrik_sync::chatgpt;
namespace config = pemrik_core::config;

// Makes the AI section when the settings have none, so a caller can write to it straight away. The
// reference is into `settings` and mustn't be kept after the edit.
config::AiSettings& ai_of(config::Config& settings) { return settings.ai ? *settings.ai : settings.ai.emplace(); }

Answer sign_in(Desktop& desktop, bool allow_plan) {
  // Comes first so that a missing drive is reported before a browser window opens.
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto client = chatgpt_client(desktop);
  const chatgpt::Opener open = [&desktop](std::string_view address) -> pemrik_sync::Status {
    // The hook's own message travels inside `NoBrowser`, so the user still sees why the link
    // didn't open.
    if (auto opened = desktop.hooks().open_link(address); !opened)
      return pemrik_sync::fail(pemrik_sync::error::NoBrowser{opened.error()});
    return {};
  };
  // The sign-in waits up to five minutes for the browser.
  auto status = [&] {
    // Lives just as long as the sign-in call: the lambda's end closes it before the models are
    // read and the settings edited.
    Waiting browser;
    return client.sign_in(kProductName, allow_plan, open);
  }();
  if (!status) return Answer::error(err(status.error()));
  // Without plan use the sign-in still succeeds, but the provider and the model in the settings
  // stay untouched.
  if (status->plan) {
    auto models = client.models();
    auto edited = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
      auto& ai = ai_of(settings);
      ai.provider = config::AiProvider::ChatGpt;
      // A model chosen earlier is kept. If the list failed or is empty, the provider is still
      // switched and the model stays unset, so the sign-in doesn't fail because of it.
      if (!ai.chatgpt_model && models && !models->empty()) {
        ai.chatgpt_model = models->front().first;
        ai.chatgpt_model_name = models->front().second;
      }
      return {};
    });
    if (!edited) return Answer::error(err(edited.error()));
  }
  return Answer::value(chatgpt::to_json(*status));
}

Answer sign_out(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  if (auto out = chatgpt_client(desktop).sign_out(); !out) return Answer::error(err(out.error()));
  auto edited = drive->edit_config([](config::Config& settings) -> pemrik_core::Status {
    // Settings without an AI section stay without one. The chosen model isn't cleared, so a later
    // sign-in finds it and keeps it.
    if (settings.ai) settings.ai->provider = config::AiProvider::Anthropic;
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

Answer models(Desktop& desktop) {
  auto listed = chatgpt_client(desktop).models();
  if (!listed) return Answer::error(err(listed.error()));
  // Made as an array from the start, so no models gives `[]`. A model becomes a pair such as
  // `["id", "name"]`, in the order of the list.
  auto pairs = nlohmann::ordered_json::array();
  for (const auto& [id, name] : *listed) pairs.push_back({id, name});
  return json_answer(pairs);
}

// Leaves the provider alone: choosing a model doesn't by itself switch the answers to the plan.
Answer set_model(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto edited = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
    auto& ai = ai_of(settings);
    ai.chatgpt_model = args.get<std::string>("model");
    ai.chatgpt_model_name = args.get<std::string>("name");
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

}  // namespace

chatgpt::ChatGpt chatgpt_client(const pemrik_secrets::SecretStore& store, std::string_view issuer,
                                std::string_view api) {
  // `api` plays no part when the issuer is empty; an override needs the issuer.
  if (issuer.empty()) return chatgpt::ChatGpt(store);
  auto identity = chatgpt::Identity::defaults();
  identity.issuer = std::string(issuer);
  // Only the test driver names an issuer, a stand-in on this computer that takes any client
  // id: a build without a registration id still signs in there.
  if (identity.registration_client_id.empty()) identity.registration_client_id = "pemrik-stand-in";
  return chatgpt::ChatGpt::with_endpoints(store, chatgpt::Endpoints::at(issuer, api), identity);
}

chatgpt::ChatGpt chatgpt_client(Desktop& desktop) {
  return chatgpt_client(*desktop.state().secrets, desktop.hooks().chatgpt_issuer, desktop.hooks().chatgpt_api);
}

void add_chatgpt_plan_commands(Bodies& bodies) {
  bodies.add("chatgpt_sign_in", {[](Desktop& desktop, const Arguments& args) {
                                   // A missing `allowPlan` counts as no, so plan use has to be
                                   // asked for.
                                   return sign_in(desktop, args.maybe<bool>("allowPlan").value_or(false));
                                 },
                                 true});
  bodies.add("chatgpt_sign_out", {[](Desktop& desktop, const Arguments&) { return sign_out(desktop); }, true});
  bodies.add("chatgpt_models", {[](Desktop& desktop, const Arguments&) { return models(desktop); }});
  bodies.add("set_chatgpt_model", {[](Desktop& desktop, const Arguments& args) { return set_model(desktop, args); }, true});
}

}  // namespace pemrik_desktop
