/*
 * Converts TDLib's message JSON into the plain `text::Incoming` the sync works with. `incoming` is
 * the entry: it checks the id, settles the sender's name, then splits by content type. A type in
 * `plain_types` yields text, styles, forward, reply and media, through `entity` and `media_of`;
 * any other type becomes an action through `action_of`. The small readers at the top turn absent
 * or wrongly typed members into empty values, so the code above them rarely has to test for
 * presence.
 */
#include "pemrik_sync/telegram/messages.hpp"

#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;
namespace media = text::media;
namespace action = text::action;

// Must outlive every call, because `member` returns a reference to it.
const json kEmpty;  // null: what an absent member reads as

// A non-object also reads as null, so lookups can be nested without a check at each level. The
// result points into `object` and is valid only as long as that is.
const json& member(const json& object, std::string_view key) {
  if (!object.is_object()) return kEmpty;
  auto found = object.find(key);
  return found == object.end() ? kEmpty : *found;
}

// Accepts both a bare string and an object holding one: {"question": "Why?"} and {"question":
// {"text": "Why?"}} both give "Why?". Anything else gives an empty string.
std::string string_of(const json& object, std::string_view key) {
  const auto& value = member(object, key);
  if (value.is_string()) return value.get<std::string>();
  // Newer TDLib gives some texts (a poll's question and answers) as formatted text.
  const auto& inner = member(value, "text");
  return inner.is_string() ? inner.get<std::string>() : std::string();
}

// Trimming only decides whether there is any text; the text itself is returned untrimmed, so
// callers that want it trimmed do that first.
std::optional<std::string> present(std::string text) {
  if (pemrik_core::unicode::trim(text).empty()) return std::nullopt;
  return text;
}

// An absent or non-integer member reads as 0, which `server_id` refuses, so a message without an
// id is never taken for a real one.
std::int64_t integer_of(const json& object, std::string_view key) {
  const auto& value = member(object, key);
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

std::optional<std::uint32_t> seconds_of(const json& object, std::string_view key) {
  const auto& value = member(object, key);
  if (value.is_number_integer()) {
    const auto seconds = value.get<std::int64_t>();
    if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(seconds);
  }
  if (value.is_number_float()) {
    // Rounds to the nearest second, so 12.6 gives 13. The range is checked before the cast, which
    // is undefined for a double that doesn't fit, and NaN needs the isfinite test because it
    // passes both comparisons.
    const double seconds = std::round(value.get<double>());
    if (!std::isfinite(seconds) || seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(seconds);
  }
  return std::nullopt;
}

double number_of(const json& object, std::string_view key) {
  const auto& value = member(object, key);
  return value.is_number() ? value.get<double>() : 0.0;
}

// Decides the branch in `incoming`: a content type missing from this set is reported as an action,
// without text or media. A type listed here but unknown to `media_of`, such as "messageDice",
// keeps its text and gets no media.
const std::set<std::string_view>& plain_types() {
  static const std::set<std::string_view> types = {
      "messageText", "messageAnimatedEmoji", "messagePhoto", "messageVideo", "messageVideoNote",
      "messageVoiceNote", "messageAudio", "messageAnimation", "messageSticker", "messageDocument",
      "messageContact", "messagePoll", "messageLocation", "messageVenue", "messageDice", "messageGame",
      "messageInvoice", "messageStory", "messageUnsupported", "messageExpiredPhoto", "messageExpiredVideo",
      "messageExpiredVideoNote", "messageExpiredVoiceNote", "messageGiveaway", "messageGiveawayWinners",
      "messagePaidMedia", "messageChecklist"};
  return types;
}

// Nothing when a chat is the sender, so a chat's id is never compared with a user's id below.
std::optional<std::int64_t> sender_user(const json& message) {
  const auto& sender = member(message, "sender_id");
  if (string_of(sender, "@type") != "messageSenderUser") return std::nullopt;
  return integer_of(sender, "user_id");
}

text::Action action_of(const json& message, const json& content, const std::string& type) {
  if (type == "messageBasicGroupChatCreate") return action::CreatedGroup{string_of(content, "title")};
  if (type == "messageSupergroupChatCreate") return action::CreatedChannel{string_of(content, "title")};
  if (type == "messageChatChangeTitle") return action::TitleChanged{string_of(content, "title")};
  if (type == "messageChatChangePhoto") return action::ChangedPhoto{};
  if (type == "messageChatDeletePhoto") return action::RemovedPhoto{};
  if (type == "messageChatAddMembers") {
    const auto& members = member(content, "member_user_ids");
    const std::size_t count = members.is_array() ? members.size() : 0;
    const auto sender = sender_user(message);
    // Someone who adds only themselves has joined: sender 5 with members [5] is Joined, with [6]
    // it is Added{1}, with [5, 6] Added{2}.
    if (count == 1 && sender && members[0].is_number_integer() && members[0].get<std::int64_t>() == *sender) {
      return action::Joined{};
    }
    return action::Added{count};
  }
  if (type == "messageChatDeleteMember") {
    const auto sender = sender_user(message);
    // The same comparison on the way out: a member removed by their own message has left.
    if (sender && integer_of(content, "user_id") == *sender) return action::Left{};
    return action::Removed{};
  }
  if (type == "messageChatJoinByLink" || type == "messageChatJoinByRequest") return action::JoinedByLink{};
  if (type == "messageChatUpgradeTo" || type == "messageChatUpgradeFrom") return action::Upgraded{};
  if (type == "messagePinMessage") return action::Pinned{};
  if (type == "messageContactRegistered") return action::JoinedTelegram{};
  if (type == "messageScreenshotTaken") return action::Screenshot{};
  if (type == "messageCall") {
    const bool missed = string_of(member(content, "discard_reason"), "@type") == "callDiscardReasonMissed";
    return action::Call{missed, seconds_of(content, "duration").value_or(0)};
  }
  if (type == "messageVideoChatEnded" || type == "messageVideoChatStarted") {
    return action::Call{false, seconds_of(content, "duration").value_or(0)};
  }
  // Types without a case of their own are named from the type: "messageChatSetTheme" becomes "chat
  // set theme". The fixed words cover a type that leaves nothing, such as a missing one.
  auto words = other_text(type);
  return action::Other{words.empty() ? std::string("did something") : std::move(words)};
}

}  // namespace

// TDLib keeps the server's id above the low kMessageIdShift bits, and those bits are zero for a
// message the server knows. So 7 << kMessageIdShift gives 7, and that value plus 1 gives nothing,
// as do zero, negative ids and ids too large for 32 bits.
std::optional<std::int32_t> server_id(std::int64_t td_id) {
  if (td_id <= 0 || td_id % (std::int64_t{1} << kMessageIdShift) != 0) return std::nullopt;
  const std::int64_t id = td_id >> kMessageIdShift;
  if (id > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(id);
}

std::string other_text(std::string_view content_type) {
  std::string_view name = content_type;
  if (name.starts_with("message")) name.remove_prefix(7);
  std::string out;
  bool previous_upper = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z';
    // A run of capitals is one word ("TTL" reads as "ttl").
    if (upper && !previous_upper && !out.empty()) out += ' ';
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    previous_upper = upper;
  }
  return out;
}

// Nothing for a range that is missing or negative, or for a kind without a style here, such as a
// mention; `incoming` then drops the entity and the text stays as it is. TDLib counts offset and
// length in UTF-16 units, and they are passed on unconverted.
std::optional<text::Entity> entity(const json& text_entity) {
  const auto offset = member(text_entity, "offset");
  const auto length = member(text_entity, "length");
  if (!offset.is_number_integer() || !length.is_number_integer()) return std::nullopt;
  if (offset.get<std::int64_t>() < 0 || length.get<std::int64_t>() < 0) return std::nullopt;
  const auto& type = member(text_entity, "type");
  const std::string name = string_of(type, "@type");
  std::optional<text::Style> style;
  if (name == "textEntityTypeBold") style = text::style::Bold{};
  if (name == "textEntityTypeItalic") style = text::style::Italic{};
  if (name == "textEntityTypeStrikethrough") style = text::style::Strike{};
  if (name == "textEntityTypeCode") style = text::style::Code{};
  if (name == "textEntityTypePre") style = text::style::Pre{};
  if (name == "textEntityTypePreCode") style = text::style::Pre{string_of(type, "language")};
  if (name == "textEntityTypeTextUrl") style = text::style::Link{string_of(type, "url")};
  if (name == "textEntityTypeBlockQuote" || name == "textEntityTypeExpandableBlockQuote") style = text::style::Quote{};
  if (!style) return std::nullopt;
  return text::Entity{*style, static_cast<std::size_t>(offset.get<std::int64_t>()),
                      static_cast<std::size_t>(length.get<std::int64_t>())};
}

std::optional<text::Media> media_of(const json& content) {
  const std::string type = string_of(content, "@type");
  if (type == "messagePhoto") return media::Photo{};
  if (type == "messageSticker") return media::Sticker{string_of(member(content, "sticker"), "emoji")};
  if (type == "messageVoiceNote") return media::VoiceMessage{seconds_of(member(content, "voice_note"), "duration")};
  if (type == "messageVideoNote") return media::VideoMessage{seconds_of(member(content, "video_note"), "duration")};
  if (type == "messageAnimation") return media::Gif{};
  if (type == "messageAudio") {
    const auto& audio = member(content, "audio");
    return media::Audio{present(string_of(audio, "performer")), present(string_of(audio, "title")),
                        seconds_of(audio, "duration")};
  }
  if (type == "messageDocument") {
    // Trimmed before `present`, so a file name loses its outer spaces and a blank one becomes no
    // name. An audio's performer and title keep theirs.
    return media::File{present(std::string(pemrik_core::unicode::trim(string_of(member(content, "document"), "file_name"))))};
  }
  if (type == "messageVideo") {
    const auto& video = member(content, "video");
    return media::Video{present(std::string(pemrik_core::unicode::trim(string_of(video, "file_name")))),
                        seconds_of(video, "duration")};
  }
  if (type == "messageContact") {
    const auto& contact = member(content, "contact");
    return media::Contact{string_of(contact, "first_name"), string_of(contact, "last_name"),
                          string_of(contact, "phone_number")};
  }
  if (type == "messagePoll") {
    const auto& poll = member(content, "poll");
    media::Poll out{string_of(poll, "question"), {}};
    if (const auto& options = member(poll, "options"); options.is_array()) {
      for (const auto& option : options) out.answers.push_back(string_of(option, "text"));
    }
    return out;
  }
  if (type == "messageLocation") {
    const auto& location = member(content, "location");
    // Without this check a missing location would read as latitude 0, longitude 0, because
    // `number_of` gives 0 for absent members. A venue, whose location sits inside it, is checked
    // the same way.
    if (!location.is_object() || location.empty()) return std::nullopt;
    return media::Location{std::nullopt, number_of(location, "latitude"), number_of(location, "longitude")};
  }
  if (type == "messageVenue") {
    const auto& venue = member(content, "venue");
    const auto& location = member(venue, "location");
    if (!location.is_object() || location.empty()) return std::nullopt;
    return media::Location{string_of(venue, "title"), number_of(location, "latitude"), number_of(location, "longitude")};
  }
  return std::nullopt;
}

std::optional<text::Incoming> incoming(const json& message, const SenderName& names, std::string_view chat_name) {
  // The only case that yields no message at all; whatever else is missing leaves its field empty.
  const auto id = server_id(integer_of(message, "id"));
  if (!id) return std::nullopt;
  text::Incoming out;
  out.id = *id;
  out.date = integer_of(message, "date");
  const auto& sender = member(message, "sender_id");
  std::optional<std::string> name = sender.is_object() && names ? names(sender) : std::nullopt;
  // A channel post whose sender has no name is signed with the chat's name. The `member` test must
  // come first: indexing a const JSON object with an absent key is undefined.
  if (!name && member(message, "is_channel_post").is_boolean() && message["is_channel_post"].get<bool>()) {
    name = std::string(chat_name);
  }
  if (name) {
    std::string trimmed(pemrik_core::unicode::trim(*name));
    if (!trimmed.empty()) out.sender = std::move(trimmed);
  }
  const auto& content = member(message, "content");
  const std::string type = string_of(content, "@type");
  // Actions return here, so they carry id, date and sender but no text, forward or reply.
  if (!plain_types().contains(type)) {
    out.action = action_of(message, content, type);
    return out;
  }
  // A text message keeps its formatted text under "text", media messages under "caption". An
  // animated emoji has neither, so its text is the emoji itself.
  const auto& formatted = content.contains("text") ? member(content, "text") : member(content, "caption");
  out.text = string_of(formatted, "text");
  if (type == "messageAnimatedEmoji") out.text = string_of(content, "emoji");
  if (const auto& entities = member(formatted, "entities"); entities.is_array()) {
    for (const auto& item : entities) {
      if (auto kept = entity(item)) out.entities.push_back(std::move(*kept));
    }
  }
  if (const auto& forward = member(message, "forward_info"); forward.is_object()) {
    const auto& origin = member(forward, "origin");
    // A hidden user is known only by the name given in the origin. Other origins give their
    // author's signature, empty when there is none.
    out.forwarded = string_of(origin, "@type") == "messageOriginHiddenUser" ? string_of(origin, "sender_name")
                                                                            : string_of(origin, "author_signature");
  }
  // Two shapes are read: the "reply_to" object, and otherwise a plain "reply_to_message_id". In
  // both, an id that `server_id` refuses leaves the reply unset.
  if (const auto& reply = member(message, "reply_to"); string_of(reply, "@type") == "messageReplyToMessage") {
    if (auto replied = server_id(integer_of(reply, "message_id"))) out.reply_to = *replied;
  } else if (auto replied = server_id(integer_of(message, "reply_to_message_id"))) {
    out.reply_to = *replied;
  }
  out.media = media_of(content);
  return out;
}

}  // namespace pemrik_sync::telegram::client
