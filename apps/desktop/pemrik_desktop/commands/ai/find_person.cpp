/*
 * Runs a person search inside a stored or a new chat and returns the result as JSON. Registering
 * the chat as answering gives the stop handle that the search receives, and a chat that can't be
 * registered is reported as busy. The chat's file mutex is held here only while the chat is
 * loaded; the search gets it unlocked.
 */
#include "pemrik_desktop/commands/ai/find_person.hpp"

#include "pemrik_desktop/commands/ai/answer_task.hpp"
#include "pemrik_desktop/commands/ai/chat_events.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/person_search.hpp"

#include <exception>

namespace pemrik_desktop {

namespace chats = pemrik_core::chats;

namespace {

Answer chat_find_person(Desktop& desktop, const Arguments& args) {
  auto& state = desktop.state();
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto chat_id = args.maybe<std::string>("chatId");
  chats::Chat chat;
  if (chat_id) {
    auto mutex = chat_file_mutex(state, *chat_id);
    std::lock_guard hold(*mutex);
    auto loaded = chats::load(*drive, *chat_id);
    if (!loaded) return Answer::error(err(loaded.error()));
    chat = std::move(*loaded);
  } else {
    chat = chats::Chat::make(std::string(kNewChat));
  }
  auto stop = register_answer(state, chat.id);
  if (!stop) return Answer::error(std::string(kChatBusy));

  PersonSearch search{args.maybe<std::uint64_t>("face"), args.get<std::vector<std::string>>("vaults"),
                      args.maybe<std::string>("image"), args.maybe<std::string>("name")};
  // A placeholder: either the search or the catch block overwrites it.
  std::expected<PhotoSearchReply, std::string> found = std::unexpected(std::string());
  // A standard exception becomes an error reply, so control still reaches the unregister call;
  // skipping that would leave the chat busy.
  try {
    auto mutex = chat_file_mutex(state, chat.id);
    found = direct_photo_search_with(*drive, chat, chat_id.has_value(), args.maybe<std::string>("parentId"), search,
                                     *stop, args.maybe<bool>("includeArchive").value_or(false), *mutex);
  } catch (const std::exception& e) {
    found = std::unexpected(err(e));
  }
  unregister_answer(state, chat.id);
  if (!found) return Answer::error(found.error());
  return Answer::value(to_json_text(*found));
}

}  // namespace

void add_find_person_commands(Bodies& bodies) { bodies.add("chat_find_person", {chat_find_person, true}); }

}  // namespace pemrik_desktop
