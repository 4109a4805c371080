/*
 * Turns a question or a stored chat into one answer from the chosen provider. `ask` builds a
 * thread from the recent exchanges and the new question and passes it to `reply`, which opens the
 * answer's scope and hands over to `reply_scoped`. That one shapes the thread into turns, picks
 * the provider's module by `kind` and relabels the result from the catalogue entry. The factories
 * leave `model` unset, so the caller sets it before asking if the entry's window, tools flag and
 * names are to count.
 */
#include "pemrik_ask/asker.hpp"

#include "pemrik_ask/anthropic.hpp"
#include "pemrik_ask/chatgpt.hpp"
#include "pemrik_ask/compatible.hpp"
#include "pemrik_ask/system_text.hpp"
#include "pemrik_ask/wire.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/persona.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#ifndef PEMRIK_ANTHROPIC_BASE
#define PEMRIK_ANTHROPIC_BASE "https://api.anthropic.com"
#endif

namespace pemrik_ask {

const std::string_view kAnthropicBase = PEMRIK_ANTHROPIC_BASE;

namespace {

namespace text = pemrik_core::unicode;
using conversation::Reply;
using catalog::Provider;
using pemrik_core::chats::Message;
using pemrik_core::chats::Role;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;

// Counts exchanges, not messages: twelve give up to 24 messages before the new question.
constexpr std::size_t kHistoryExchanges = 12;
constexpr std::size_t kEarlierAnswerCharacters = 8000;

Message message(Role role, std::string text) {
  Message out;
  out.role = role;
  out.parts.push_back(TextPart{std::move(text)});
  return out;
}

// The earlier answer as sent again: at most 8000 characters, the rest marked as left out.
std::string kept_answer(const std::string& answer) {
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so the cut lands on the
  // first byte of a character and can't split one. The test sees the count before the current
  // character: it first holds at the 8001st, and an answer of exactly 8000 comes back whole.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if ((static_cast<unsigned char>(answer[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kEarlierAnswerCharacters) return answer.substr(0, i) + "\n[\u2026]";
  }
  return answer;
}

}  // namespace

Asker Asker::anthropic(std::string key) {
  Asker asker;
  asker.kind = Provider::Anthropic;
  asker.url = std::string(kAnthropicBase) + std::string(wire::kMessagesPath);
  asker.key = std::move(key);
  return asker;
}

Asker Asker::compatible(std::string base, std::string key) {
  Asker asker;
  asker.kind = Provider::Compatible;
  while (base.ends_with('/')) base.pop_back();
  asker.url = std::move(base) + std::string(wire::kCompletionsPath);
  asker.key = std::move(key);
  return asker;
}

// `url` and `key` stay empty, because `reply_scoped` hands this kind's module the `setup` instead
// of the Asker itself.
Asker Asker::claude_code(std::string path, pemrik_ask::claude_code::DriveTools tools) {
  Asker asker;
  asker.kind = Provider::ClaudeCode;
  asker.setup = pemrik_ask::claude_code::Setup{std::move(path), std::move(tools)};
  return asker;
}

Result<Answer> Asker::ask(const pemrik_core::Drive& drive, std::string_view question,
                          const std::function<void(std::string_view)>& on_step, const AskOptions& options) const {
  std::vector<Message> messages;
  // Testing the size first keeps the unsigned subtraction from wrapping. With 15 exchanges the
  // loop starts at 3, with 5 it starts at 0.
  const std::size_t first = options.history.size() > kHistoryExchanges ? options.history.size() - kHistoryExchanges : 0;
  for (std::size_t i = first; i < options.history.size(); ++i) {
    const Exchange& exchange = options.history[i];
    // An exchange missing either half is dropped whole, so questions and answers still alternate.
    // It has already used up one of the twelve places.
    if (text::trim(exchange.question).empty() || text::trim(exchange.answer).empty()) continue;
    messages.push_back(message(Role::User, exchange.question));
    messages.push_back(message(Role::Assistant, kept_answer(exchange.answer)));
  }
  messages.push_back(message(Role::User, std::string(question)));
  // Holds pointers into `messages`, so it is filled only after the last `push_back`; later growth
  // could move the messages and leave the pointers dangling.
  std::vector<const Message*> thread;
  for (const auto& each : messages) thread.push_back(&each);

  const std::atomic<bool> never{false};
  // Passes on step labels alone. Other events are dropped, as the caller gets the whole text at
  // the end.
  const conversation::EventSink steps = [&](const conversation::Event& event) {
    if (const auto* step = std::get_if<conversation::Step>(&event); step && on_step) on_step(step->label);
  };
  auto replied = reply(drive, thread, options, steps, never);
  if (!replied) return std::unexpected(std::move(replied.error()));
  Answer answer;
  answer.text = std::string(text::trim(replied->text()));
  for (const auto& part : replied->parts)
    if (const auto* tool = std::get_if<ToolPart>(&part)) answer.steps.push_back(tool->label);
  answer.sources = std::move(replied->sources);
  answer.model = std::move(replied->model);
  answer.model_name = std::move(replied->model_name);
  answer.provider = std::move(replied->provider);
  answer.note = std::move(replied->note);
  return answer;
}

Result<Reply> Asker::reply(const pemrik_core::Drive& drive, std::span<const Message* const> messages,
                           const AskOptions& options, const conversation::EventSink& on_event,
                           const std::atomic<bool>& stop) const {
  // Has to stand for the whole of `reply_scoped`, and the usage is read from it before it closes.
  AnswerScope scope(options.attachments, options.include_archive);
  auto replied = reply_scoped(drive, messages, options, on_event, stop);
  if (replied) replied->usage = scope.usage();
  return replied;
}

Result<Reply> Asker::reply_scoped(const pemrik_core::Drive& drive, std::span<const Message* const> messages,
                                  const AskOptions& options, const conversation::EventSink& on_event,
                                  const std::atomic<bool>& stop) const {
  // The catalogue entry's window wins; the model named in the options sets the budget only when
  // there is no entry.
  const std::uint64_t budget =
      model ? conversation::window_budget(model->context_window) : conversation::budget_tokens(options.model);
  // Left empty for an OpenAI-style model whose entry has `tools` false. With no entry at all, the
  // model is treated as one that has tools.
  std::string note;
  if (kind != Provider::Compatible || !model || model->tools) {
    note = question_note(options.vaults);
    if (auto access = scoped_access(drive, options.vaults)) note += pemrik_core::persona::for_question(drive, *access);
  }
  // An empty thread, or one that doesn't end with the user's turn, is refused before any provider
  // is asked.
  const auto turns = conversation::turns(messages, note, budget);
  if (turns.empty() || !std::holds_alternative<conversation::UserTurn>(turns.back()))
    return std::unexpected(Error(error::Api{"there's no question to answer"}));

  // A starting value for the switch, which replaces it for each of the four kinds.
  Result<Reply> replied = std::unexpected(Error(error::NoClaudeCode{}));
  switch (kind) {
    case Provider::Anthropic:
      replied = anthropic::reply(*this, drive, options, conversation::claude_messages(turns), on_event, stop);
      break;
    case Provider::ChatGpt:
      replied = chatgpt::reply(conversation::responses_input(turns, wire::kToolNamespace), *this, drive, options,
                               on_event, stop);
      break;
    case Provider::Compatible: replied = compatible::reply(turns, *this, drive, options, on_event, stop); break;
    case Provider::ClaudeCode: replied = pemrik_ask::claude_code::reply(setup, drive, options, turns, on_event, stop); break;
  }
  if (!replied || !model) return replied;
  // When another model answered than the one asked for, its own name is kept. The OpenAI-style
  // kind takes the entry's names whatever model the service reported.
  if (kind == Provider::Compatible || replied->model == model->provider_model) {
    replied->model = model->id;
    replied->model_name = model->name;
  }
  if (kind == Provider::Compatible && !model->tools && replied->stopped)
    replied->note = "Stopped. This model cannot search your drive.";
  return replied;
}

}  // namespace pemrik_ask
