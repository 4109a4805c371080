// The background answer of one stored question of a chat: `start_answer` marks the chat busy
// and starts the task on the worker pool; the task chooses the provider, streams the answer
// to the window as "chat-event" events, stores the reply (or the failure) as the question's
// answer, names a new chat, and finally frees the chat. `chat_send`, `chat_regenerate` and
// `chat_edit` call it once they have stored the question.
#pragma once

#include "pemrik_core/drive.hpp"

#include <expected>
#include <optional>
#include <string>

namespace pemrik_desktop {

class Desktop;

inline constexpr std::string_view kNewChat = "New chat";

// Fails only with "Wait for the answer to finish, or press Stop." when the chat is busy.
std::expected<void, std::string> start_answer(Desktop& desktop, const pemrik_core::Drive& drive,
                                              const std::string& chat_id, const std::string& user_id,
                                              const std::string& reply_id, std::optional<std::string> model,
                                              bool include_archive);

}  // namespace pemrik_desktop
