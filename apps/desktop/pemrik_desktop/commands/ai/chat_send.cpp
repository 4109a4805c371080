/*
 * Takes a question, and perhaps a photo, into a chat and starts the answer to it. The checks that
 * need no change to the chat come first, then the photo's text is read while no lock is held. The
 * question is pushed and saved under the chat's file mutex, and the photo goes into the shared
 * attachments after that, so both are in place before `start_answer` is called.
 */
#include "pemrik_desktop/commands/ai/chat_send.hpp"

#include "pemrik_desktop/commands/ai/answer_task.hpp"
#include "pemrik_desktop/commands/ai/chat_events.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_apple/recognition.hpp"

#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>

namespace pemrik_desktop {

namespace chats = pemrik_core::chats;

namespace {

// Limits the recognised text, because it becomes part of the stored question.
constexpr std::size_t kMostPhotoText = 20'000;

// An attached photo after its checks: the cleaned name and the decoded bytes, not the encoded form
// the window sent.
struct Photo {
  std::string name;
  std::string bytes;
};

// The name shown for the photo: trimmed, then line feeds and brackets as spaces.
std::string photo_name(std::string_view given) {
  std::string name(pemrik_core::unicode::trim(given));
  // The name is put inside `[Attached photo: ...]` on one line, where a line feed or a bracket
  // would break the marker: `a[1].jpg` becomes `a 1 .jpg`.
  std::ranges::replace_if(name, [](char c) { return c == '\n' || c == '[' || c == ']'; }, ' ');
  return name.empty() ? "photo" : name;
}

// What text recognition reads in the photo; a failure reads as no text.
std::string photo_text(const std::string& bytes) {
  try {
    auto text = pemrik_apple::mac::picture_text(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!text) return {};
    return first_characters(pemrik_core::unicode::trim(*text), kMostPhotoText);
  } catch (const std::exception&) {
    return {};
  }
}

Answer chat_send(Desktop& desktop, const Arguments& args) {
  auto& state = desktop.state();
  const std::string text(pemrik_core::unicode::trim(args.get<std::string>("text")));
  const auto attached = args.maybe<AttachedPhoto>("photo");
  if (!attached && text.empty()) return Answer::error("Type a question first.");
  // A photo sent without words gets this question, so the stored message has text to answer.
  std::string question = text.empty() ? "Find photos of this person." : text;

  std::optional<Photo> photo;
  if (attached) {
    auto bytes = pemrik_core::faces::decode_image(attached->image);
    if (!bytes) return Answer::error(err(bytes.error()));
    // The kind itself isn't kept; the call is there to turn away bytes that `image_mime` doesn't
    // accept as a picture.
    if (auto kind = pemrik_core::faces::image_mime(*bytes); !kind) return Answer::error(err(kind.error()));
    photo = Photo{photo_name(attached->name), std::move(*bytes)};
  }
  const auto& vaults = args.get<std::vector<std::string>>("vaults");
  if (vaults.empty()) return Answer::error("Choose at least one vault to search in.");
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());

  const auto chat_id = args.maybe<std::string>("chatId");
  if (chat_id && answering(state, *chat_id)) return Answer::error(std::string(kChatBusy));

  if (photo) {
    question += "\n\n[Attached photo: " + photo->name + "]";
    if (auto read = photo_text(photo->bytes); !read.empty()) question += "\n<photo-text>\n" + read + "\n</photo-text>";
  }

  const auto parent_id = args.maybe<std::string>("parentId");
  std::string id;
  std::string user_id;
  {
    // Declared outside the branch so that a stored chat stays locked until the save below. A new
    // chat leaves both empty, as its id hasn't been given out yet. `mutex` comes first so that it
    // outlives `hold`.
    std::shared_ptr<std::mutex> mutex;
    std::unique_lock<std::mutex> hold;
    chats::Chat chat;
    if (chat_id) {
      mutex = chat_file_mutex(state, *chat_id);
      hold = std::unique_lock(*mutex);
      auto loaded = chats::load(*drive, *chat_id);
      if (!loaded) return Answer::error(err(loaded.error()));
      chat = std::move(*loaded);
      // Checked a second time now that the mutex is held: an answer may have started while the
      // photo was being read.
      if (answering(state, *chat_id)) return Answer::error(std::string(kChatBusy));
    } else {
      chat = chats::Chat::make(std::string(kNewChat));
    }
    // A branch point must be a message of this chat, or the question would hang from nothing.
    if (parent_id && std::ranges::none_of(chat.messages, [&](const auto& m) { return m.id == *parent_id; }))
      return Answer::error("That message is gone.");
    auto message = chats::Message::make(chats::Role::User, parent_id ? parent_id : chat.current,
                                        {chats::TextPart{question}});
    // The vaults stay with the question, because `chat_regenerate` compares them with a later
    // choice to decide whether a new version is needed.
    message.scope = vaults;
    user_id = chat.push(std::move(message));
    id = chat.id;
    if (auto saved = chats::save(*drive, chat); !saved) return Answer::error(err(saved.error()));
  }

  if (photo) {
    auto photos = state.attachments.lock();
    auto& list = (*photos)[id];
    // A photo with the same cleaned name replaces the earlier one, so a name stands for one photo
    // within a chat.
    std::erase_if(list, [&](const auto& kept) { return kept.name == photo->name; });
    list.push_back(pemrik_ask::Attachment{photo->name, std::move(photo->bytes)});
  }

  // The id is chosen here rather than by the answer, so it can be sent back at once.
  const auto reply_id = chats::new_id();
  if (auto started = start_answer(desktop, *drive, id, user_id, reply_id, args.maybe<std::string>("model"),
                                  args.maybe<bool>("includeArchive").value_or(false));
      !started)
    return Answer::error(started.error());
  return Answer::value(sent_json_text(id, user_id, reply_id));
}

}  // namespace

void add_chat_send_commands(Bodies& bodies) { bodies.add("chat_send", {chat_send, true}); }

}  // namespace pemrik_desktop
