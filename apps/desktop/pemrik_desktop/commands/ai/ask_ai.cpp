/*
 * Answers one question while the caller waits and returns the result as JSON, with nothing stored
 * as a chat. The provider is chosen from the settings and the given vaults, and a failed first try
 * may be repeated once with another choice.
 */
#include "pemrik_desktop/commands/ai/ask_ai.hpp"

#include "pemrik_desktop/commands/ai/ai_settings.hpp"
#include "pemrik_desktop/commands/ai/provider_choice.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/live/timings.hpp"

namespace pemrik_desktop {

namespace {

Answer ask_ai(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = ai_settings(*drive);
  if (!settings) return Answer::error(settings.error());
  auto choice = asker_for(desktop, *drive, *settings, std::nullopt, args.get<std::vector<std::string>>("vaults"));
  if (!choice) return Answer::error(choice.error());
  choice->options.history = args.get<std::vector<pemrik_ask::Exchange>>("history");
  const auto& question = args.get<std::string>("question");
  const auto on_step = [&desktop](std::string_view label) { (void)desktop.app().emit("ask-step", json_string(label)); };

  Waiting long_work;
  auto answer = choice->asker.ask(*drive, question, on_step, choice->options);
  if (!answer) {
    // No value keeps the first error, an error inside replaces it and ends the command, and a new
    // choice is asked once more with its own options.
    if (auto again = after_failure(desktop, *drive, *choice, answer.error())) {
      if (!*again) return Answer::error(again->error());
      answer = (*again)->asker.ask(*drive, question, on_step, (*again)->options);
    }
  }
  (void)pemrik_core::live::save_timings(*drive);  // only a record of slow sources
  if (!answer) return Answer::error(err(answer.error()));
  // Bytes that aren't valid UTF-8 become replacement characters; the default handling would throw
  // and lose the whole answer.
  return Answer::value(pemrik_ask::to_json(*answer).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

void add_ask_ai_commands(Bodies& bodies) { bodies.add("ask_ai", {ask_ai, true}); }

}  // namespace pemrik_desktop
