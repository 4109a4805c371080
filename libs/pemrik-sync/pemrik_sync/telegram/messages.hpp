// TDLib's message objects as the sync's plain `Incoming` records: the text and its kept
// formatting spans, the media named, service messages as actions, forwards, replies and the
// sender's name. The Telegram client maps every message of a history page through here;
// ids come out as Telegram's own (TDLib's shifted right by 20), as an export numbers them.
#pragma once

#include "pemrik_sync/telegram/text.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::telegram::client {

// TDLib numbers a server message 2^20 times Telegram's id; other ids are local ones.
inline constexpr std::int64_t kMessageIdShift = 20;
std::optional<std::int32_t> server_id(std::int64_t td_id);

// The display name of a message's sender ("sender_id"), none when unknown.
using SenderName = std::function<std::optional<std::string>(const nlohmann::json& sender)>;

// The record of one message, or none for a message that is not on the server yet.
std::optional<text::Incoming> incoming(const nlohmann::json& message, const SenderName& names,
                                       std::string_view chat_name);

std::optional<text::Entity> entity(const nlohmann::json& text_entity);
std::optional<text::Media> media_of(const nlohmann::json& content);

// The words of a content type without "message": "messageChatSetMessageAutoDeleteTime" is
// "chat set message auto delete time".
std::string other_text(std::string_view content_type);

}  // namespace pemrik_sync::telegram::client
