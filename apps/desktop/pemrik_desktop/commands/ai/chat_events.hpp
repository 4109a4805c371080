// What the chat commands and the answer tasks share: the "chat-event" payload every answer
// streams to the window, the stop-flag registry that also says which chats are busy, the
// per-chat file mutex, the `Sent` reply, and the two small commands `chat_stop` and
// `chat_approve`. Everything here lives in memory only.
#pragma once

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/ask_chats.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {

class Desktop;

inline constexpr std::string_view kChatBusy = "Wait for the answer to finish, or press Stop.";

// One "chat-event" payload. Absent keys are left out; "tool" and "request" hold JSON text.
struct ChatEvent {
  std::string chat_id;
  std::string reply_id;
  std::string kind;  // "delta", "step", "approval", "done", "error" or "title"
  std::optional<std::string> text;
  std::optional<std::string> tool;
  std::optional<std::string> request;
  std::optional<pemrik_core::chats::Message> message;
  std::optional<std::string> error;
  std::optional<std::string> title;
};

// The payload with its keys in the window's fixed order.
std::string to_json_text(const ChatEvent& event);
// Sends it as "chat-event"; a failed send is ignored.
void emit_chat_event(Desktop& desktop, const ChatEvent& event);

// The reply of the commands that start an answer: "chatId", "userId" (when one was made),
// "replyId", in that order.
std::string sent_json_text(std::string_view chat_id, const std::optional<std::string>& user_id,
                           std::string_view reply_id);

// Whether the chat has a running answer or person search.
bool answering(AppState& state, std::string_view chat_id);
// Registers the chat as busy with a fresh stop flag, in one step under the registry's lock;
// none when it was busy already.
std::shared_ptr<std::atomic<bool>> register_answer(AppState& state, const std::string& chat_id);
void unregister_answer(AppState& state, const std::string& chat_id);
// Sets the chat's stop flag when it is busy.
void stop_answer(AppState& state, std::string_view chat_id);

// The mutex held around every load, change and save of the chat's file.
std::shared_ptr<std::mutex> chat_file_mutex(AppState& state, const std::string& chat_id);

// The first `count` characters (code points) of the text.
std::string first_characters(std::string_view text, std::size_t count);

void add_chat_event_commands(Bodies& bodies);

}  // namespace pemrik_desktop
