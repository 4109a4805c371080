// The front door of the Ask library: an `Asker` is one AI provider made ready to answer (the
// Anthropic API with the user's key, the ChatGPT plan with an access token, an OpenAI-style
// service, or Claude Code). The desktop's chat and one-shot ask commands build one per answer
// and call `reply` or `ask`; a new chat's title comes from `title`. Keys and tokens come from
// the caller and are kept nowhere else.
#pragma once

#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/catalog.hpp"
#include "pemrik_ask/claude_code.hpp"
#include "pemrik_ask/conversation.hpp"
#include "pemrik_ask/error.hpp"
#include "pemrik_ask/title.hpp"
#include "pemrik_ask/transport.hpp"

#include "pemrik_core/ask_chats.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/net/http.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_ask {

// The Anthropic API's base address (a build setting).
extern const std::string_view kAnthropicBase;

struct Asker {
  // Which provider answers; each reply names it with `catalog::text` of the kind.
  catalog::Provider kind = catalog::Provider::Anthropic;
  // Where requests go: the full address of the Messages, Responses or chat-completions call.
  std::string url;
  // The API key, service key or access token; empty for Claude Code and for services on this
  // computer that take none.
  std::string key;
  // The chosen model's catalogue entry, set by the caller after building.
  std::optional<catalog::ModelInfo> model;
  // Claude Code only.
  std::optional<pemrik_ask::claude_code::Setup> setup;
  pemrik_core::net::Client client = http_client();
  WaitClock clock;

  // The Anthropic kind: the base address followed by "/v1/messages".
  static Asker anthropic(std::string key);
  // The OpenAI-style kind: the base address without its trailing slashes, followed by
  // "/chat/completions"; the key as given (empty for a service on this computer).
  static Asker compatible(std::string base, std::string key);
  static Asker claude_code(std::string path, pemrik_ask::claude_code::DriveTools tools);
  // The ChatGPT plan kind is filled by the caller: `url` the plan's API address followed by
  // "/responses", `key` a fresh access token.

  // One question with the options' short history of earlier exchanges; step labels go to
  // `on_step` as the tools run. Nothing can stop it.
  Result<Answer> ask(const pemrik_core::Drive& drive, std::string_view question,
                     const std::function<void(std::string_view)>& on_step, const AskOptions& options) const;
  // The next answer of a stored chat: `messages` oldest first, ending with the new question.
  // Events stream to `on_event`; the flag stops the answer, which then keeps what came.
  Result<conversation::Reply> reply(const pemrik_core::Drive& drive,
                                    std::span<const pemrik_core::chats::Message* const> messages,
                                    const AskOptions& options, const conversation::EventSink& on_event,
                                    const std::atomic<bool>& stop) const;
  // The body of `ask` and `reply`, run inside the answer's scoped values.
  Result<conversation::Reply> reply_scoped(const pemrik_core::Drive& drive,
                                           std::span<const pemrik_core::chats::Message* const> messages,
                                           const AskOptions& options, const conversation::EventSink& on_event,
                                           const std::atomic<bool>& stop) const;
  // A short title for a chat from its first question and answer; never fails (the worst is
  // the question's first words). `model` is the provider's model id, sent by the ChatGPT-plan
  // and OpenAI-style kinds.
  std::string title(std::string_view question, std::string_view answer, std::string_view model) const;
};

}  // namespace pemrik_ask
