/*
 * Lists stored chats and lets the window open, re-branch, rename or delete one. The handlers work
 * on the drive that is open at that moment and turn a failure of the drive or the chat store into
 * an error answer. The three that change a chat file hold that chat's own mutex from before the
 * first file access to the end, so a change made by another holder can't be overwritten with older
 * data; the two plain reads take no lock.
 */
#include "pemrik_desktop/commands/ai/chat_records.hpp"

#include "pemrik_desktop/commands/ai/chat_events.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/unicode.hpp"

#include <mutex>

namespace pemrik_desktop {

namespace chats = pemrik_core::chats;

namespace {

// Applied after white space is collapsed, so runs of spaces don't use up the limit.
constexpr std::size_t kLongestTitle = 80;

Answer chat_list(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto rows = chats::list(*drive);
  if (!rows) return Answer::error(err(rows.error()));
  return Answer::value(chats::to_json(*rows));
}

Answer chat_load(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& id = args.get<std::string>("id");
  auto chat = chats::load(*drive, id);
  if (!chat) return Answer::error(err(chat.error()));
  return Answer::value(chats::to_json(*chat));
}

Answer chat_show(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& id = args.get<std::string>("chatId");
  auto mutex = chat_file_mutex(desktop.state(), id);
  // `mutex` is declared before the guard, so the guard unlocks before this handle to the mutex
  // goes away.
  std::lock_guard hold(*mutex);
  auto chat = chats::load(*drive, id);
  if (!chat) return Answer::error(err(chat.error()));
  // A failed `show` returns before the save, so the stored chat stays as it was.
  if (auto shown = chat->show(args.get<std::string>("messageId")); !shown) return Answer::error(err(shown.error()));
  if (auto saved = chats::save(*drive, *chat); !saved) return Answer::error(err(saved.error()));
  return Answer::value(chats::to_json(*chat));
}

Answer chat_rename(Desktop& desktop, const Arguments& args) {
  // The title is cleaned before the check, so what is tested for emptiness is exactly the text
  // that would be stored.
  const auto title = first_characters(pemrik_core::unicode::collapse_white_space(args.get<std::string>("title")), kLongestTitle);
  if (title.empty()) return Answer::error("Give it a name.");
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& id = args.get<std::string>("chatId");
  auto mutex = chat_file_mutex(desktop.state(), id);
  std::lock_guard hold(*mutex);
  auto chat = chats::load(*drive, id);
  if (!chat) return Answer::error(err(chat.error()));
  chat->title = title;
  if (auto saved = chats::save(*drive, *chat); !saved) return Answer::error(err(saved.error()));
  return Answer::null();
}

Answer chat_delete(Desktop& desktop, const Arguments& args) {
  const auto& id = args.get<std::string>("chatId");
  // Comes before the drive and the mutex are asked for, so the stop goes out even when the drive
  // turns out to be unavailable.
  stop_answer(desktop.state(), id);
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto mutex = chat_file_mutex(desktop.state(), id);
  std::lock_guard hold(*mutex);
  if (auto removed = chats::remove(*drive, id); !removed) return Answer::error(err(removed.error()));
  return Answer::null();
}

}  // namespace

void add_chat_record_commands(Bodies& bodies) {
  bodies.add("chat_list", {chat_list, true});
  bodies.add("chat_load", {chat_load, true});
  bodies.add("chat_show", {chat_show, true});
  bodies.add("chat_rename", {chat_rename, true});
  bodies.add("chat_delete", {chat_delete, true});
}

}  // namespace pemrik_desktop
