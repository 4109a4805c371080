// One Telegram message as the sync hands it on, and its line in a chat's day log: the name
// shown, the message as Markdown and whether it stands in for media that is not copied. The
// history reader fills `Incoming`; the chat sync renders and files it. No network, no drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemrik_sync::telegram::text {

namespace style {
struct Bold {};
struct Italic {};
struct Strike {};
struct Code {};
struct Pre { std::string language; };
struct Link { std::string url; };
struct Quote {};
}  // namespace style
using Style = std::variant<style::Bold, style::Italic, style::Strike, style::Code, style::Pre, style::Link, style::Quote>;

// A formatting span; positions count UTF-16 code units of the text, as Telegram does.
struct Entity {
  Style style;
  std::size_t offset = 0;
  std::size_t length = 0;
};

namespace media {
struct Photo {};
struct Video { std::optional<std::string> file_name; std::optional<std::uint32_t> duration; };
struct VideoMessage { std::optional<std::uint32_t> duration; };
struct VoiceMessage { std::optional<std::uint32_t> duration; };
struct Audio {
  std::optional<std::string> performer, title;
  std::optional<std::uint32_t> duration;
};
struct Gif {};
struct Sticker { std::string emoji; };
struct File { std::optional<std::string> file_name; };
struct Contact { std::string first_name, last_name, phone; };
struct Poll { std::string question; std::vector<std::string> answers; };
struct Location { std::optional<std::string> title; double latitude = 0, longitude = 0; };
}  // namespace media
using Media = std::variant<media::Photo, media::Video, media::VideoMessage, media::VoiceMessage, media::Audio,
                           media::Gif, media::Sticker, media::File, media::Contact, media::Poll, media::Location>;

namespace action {
struct CreatedGroup { std::string title; };
struct CreatedChannel { std::string title; };
struct TitleChanged { std::string title; };
struct ChangedPhoto {};
struct RemovedPhoto {};
struct Added { std::size_t count = 0; };
struct Joined {};
struct Removed {};
struct Left {};
struct JoinedByLink {};
struct Upgraded {};
struct Pinned {};
struct ClearedHistory {};
struct JoinedTelegram {};
struct Screenshot {};
struct Call { bool missed = false; std::optional<std::uint32_t> duration; };
struct Other { std::string text; };
}  // namespace action
using Action = std::variant<action::CreatedGroup, action::CreatedChannel, action::TitleChanged, action::ChangedPhoto,
                            action::RemovedPhoto, action::Added, action::Joined, action::Removed, action::Left,
                            action::JoinedByLink, action::Upgraded, action::Pinned, action::ClearedHistory,
                            action::JoinedTelegram, action::Screenshot, action::Call, action::Other>;

struct Incoming {
  std::int32_t id = 0;
  std::int64_t date = 0;  // seconds since 1970 UTC
  std::optional<std::string> sender;
  std::string text;
  std::vector<Entity> entities;
  std::optional<std::string> forwarded;  // the first sender's name, possibly empty
  std::optional<std::int32_t> reply_to;
  std::optional<Media> media;
  std::optional<Action> action;  // a service message: only the sender is shown besides
};

struct Rendered {
  std::string who;  // empty for a service message, whose name is in the text
  std::string text;
  bool partial = false;  // the line stands in for media that is not copied
};

// Message id to the quote of a message filed earlier in the same chat.
using Quotes = std::map<std::int32_t, std::string>;

Rendered render(const Incoming& message, const Quotes& quotes);

// "{who}: “{text}”", the text collapsed and cut to 60 characters; "“{text}”" without a name.
std::string quote(std::string_view who, std::string_view text);

// The text with its spans as Markdown; nested and overlapping spans keep only the first.
std::string markdown(std::string_view text, const std::vector<Entity>& entities);

}  // namespace pemrik_sync::telegram::text
