// A person search started from an Ask chat: runs the face search without an AI model over
// the chosen vaults, writes its activity entry, and keeps the exchange in the chat as a
// question and an answer holding one finished "find_person" step. `chat_find_person` calls it
// on the worker pool while the chat is registered as busy.
#pragma once

#include "pemrik_core/ask_chats.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/faces/search.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_desktop {

struct PersonSearch {
  std::optional<std::uint64_t> face;
  std::vector<std::string> vaults;
  std::optional<std::string> image;  // standard Base64 only
  std::optional<std::string> name;
};

struct PhotoSearchReply {
  std::optional<std::string> chat_id;
  std::optional<std::string> user_id;
  std::optional<std::string> reply_id;
  pemrik_core::faces::SearchResult result;
};
// {"chatId","userId","replyId","result"} in that order, absent ids as null.
std::string to_json_text(const PhotoSearchReply& reply);

// One person search of the drive with full access (archive folders left out), logged as the
// user's: `find_person` gives an image and maybe a face, `find_person_named` a name. A failed
// search is logged with its sentence too; a failed log entry fails the search.
std::expected<pemrik_core::faces::SearchResult, std::string> find_person_logged(
    const pemrik_core::Drive& drive, const std::optional<std::string>& image, std::optional<std::uint64_t> face,
    const std::optional<std::string>& name);

// The search and the storing. `existed` says whether `chat` was loaded from the drive; the
// chat is reloaded before the exchange is added (a chat deleted meanwhile stores nothing).
// `chat_file` is held around that reload and save.
std::expected<PhotoSearchReply, std::string> direct_photo_search_with(
    const pemrik_core::Drive& drive, const pemrik_core::chats::Chat& chat, bool existed,
    const std::optional<std::string>& parent_id, const PersonSearch& search, const std::atomic<bool>& stop,
    bool include_archive, std::mutex& chat_file);

}  // namespace pemrik_desktop
