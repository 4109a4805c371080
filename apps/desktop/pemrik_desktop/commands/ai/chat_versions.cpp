/*
 * Asks a stored question again, as it stands, over other vaults or in new words. Both handlers
 * turn away a chat that is being answered, then load the chat under its file mutex and find the
 * question. If a new version is needed, it is pushed and saved before the lock is let go.
 * `start_answer` runs after that, with the id of the question to answer and a fresh reply id.
 */
#include "pemrik_desktop/commands/ai/chat_versions.hpp"

#include "pemrik_desktop/commands/ai/answer_task.hpp"
#include "pemrik_desktop/commands/ai/chat_events.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <mutex>

namespace pemrik_desktop {

namespace chats = pemrik_core::chats;

namespace {

constexpr std::string_view kQuestionGone = "That question is gone.";

// Null when the id is unknown or belongs to a message that isn't the user's. The result points
// into `chat.messages`, so read what you need from it before a `push`, which may move the
// messages.
const chats::Message* question_of(const chats::Chat& chat, std::string_view id) {
  auto found = std::ranges::find_if(chat.messages, [&](const auto& m) { return m.id == id; });
  if (found == chat.messages.end() || found->role != chats::Role::User) return nullptr;
  return &*found;
}

Answer chat_regenerate(Desktop& desktop, const Arguments& args) {
  auto& state = desktop.state();
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto& chat_id = args.get<std::string>("chatId");
  if (answering(state, chat_id)) return Answer::error(std::string(kChatBusy));
  const auto& user_id = args.get<std::string>("userId");
  const auto vaults = args.maybe<std::vector<std::string>>("vaults");
  // Stays empty when the stored question is answered as it is; the reply is then built without a
  // new question id.
  std::optional<std::string> new_question;
  {
    auto mutex = chat_file_mutex(state, chat_id);
    std::lock_guard hold(*mutex);
    auto chat = chats::load(*drive, chat_id);
    if (!chat) return Answer::error(err(chat.error()));
    const auto* question = question_of(*chat, user_id);
    if (!question) return Answer::error(std::string(kQuestionGone));
    // Missing or empty vaults mean no change, and the order counts. With `[a, b]` stored, sending
    // `[a, b]` answers the same question again, while `[a]` or `[b, a]` makes a new version.
    if (vaults && !vaults->empty() && *vaults != question->scope) {
      // Hangs from the question's own parent, which makes it a sibling of the question and not a
      // follow-up to it.
      auto version = chats::Message::make(chats::Role::User, question->parent, question->parts);
      version.scope = *vaults;
      new_question = chat->push(std::move(version));
      if (auto saved = chats::save(*drive, *chat); !saved) return Answer::error(err(saved.error()));
    }
  }
  const auto reply_id = chats::new_id();
  if (auto started = start_answer(desktop, *drive, chat_id, new_question.value_or(user_id), reply_id,
                                  args.maybe<std::string>("model"), args.maybe<bool>("includeArchive").value_or(false));
      !started)
    return Answer::error(started.error());
  return Answer::value(sent_json_text(chat_id, new_question, reply_id));
}

Answer chat_edit(Desktop& desktop, const Arguments& args) {
  const std::string text(pemrik_core::unicode::trim(args.get<std::string>("text")));
  if (text.empty()) return Answer::error("Type a question first.");
  auto& state = desktop.state();
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto& chat_id = args.get<std::string>("chatId");
  if (answering(state, chat_id)) return Answer::error(std::string(kChatBusy));
  const auto vaults = args.maybe<std::vector<std::string>>("vaults");
  std::string user_id;
  {
    auto mutex = chat_file_mutex(state, chat_id);
    std::lock_guard hold(*mutex);
    auto chat = chats::load(*drive, chat_id);
    if (!chat) return Answer::error(err(chat.error()));
    const auto* question = question_of(*chat, args.get<std::string>("messageId"));
    if (!question) return Answer::error(std::string(kQuestionGone));
    // A version is made even if the wording is the same as before. It holds just the given text,
    // so a photo marker or photo text in the old question isn't carried over.
    auto version = chats::Message::make(chats::Role::User, question->parent, {chats::TextPart{text}});
    // Without a new choice of vaults the edited question searches where the old one did.
    version.scope = vaults && !vaults->empty() ? *vaults : question->scope;
    user_id = chat->push(std::move(version));
    if (auto saved = chats::save(*drive, *chat); !saved) return Answer::error(err(saved.error()));
  }
  const auto reply_id = chats::new_id();
  // No model is passed here, unlike in `chat_regenerate`, so that choice is left to
  // `start_answer`.
  if (auto started = start_answer(desktop, *drive, chat_id, user_id, reply_id, std::nullopt,
                                  args.maybe<bool>("includeArchive").value_or(false));
      !started)
    return Answer::error(started.error());
  return Answer::value(sent_json_text(chat_id, user_id, reply_id));
}

}  // namespace

void add_chat_version_commands(Bodies& bodies) {
  bodies.add("chat_regenerate", {chat_regenerate, true});
  bodies.add("chat_edit", {chat_edit, true});
}

}  // namespace pemrik_desktop
