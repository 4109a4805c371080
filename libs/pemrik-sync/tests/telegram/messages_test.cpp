/*
 * Checks how a TDLib message in JSON becomes a text::Incoming, the form the rest of the sync works
 * with. Each test starts from text_message, changes the fields it cares about and passes the
 * result through mapped, which calls incoming with a fixed name lookup and chat title. Content
 * ends up as text with styles, as media or as an action, and an unsupported kind may leave both
 * media and action empty. Names and numbers that carry nothing useful must come out absent.
 */
#include "pemrik_sync/telegram/messages.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;
namespace media = text::media;
namespace action = text::action;

// TDLib keeps a server message's number above the low 20 bits of its id, so message 7 has the id 7
// * 1048576 = 7340032 and must map back to 7.
constexpr std::int64_t kOne = std::int64_t{1} << 20;

json text_message(std::int64_t id, std::string body = "hi") {
  return {{"@type", "message"},
          {"id", id * kOne},
          {"date", 1'700'000'000},
          {"sender_id", {{"@type", "messageSenderUser"}, {"user_id", 71}}},
          {"is_channel_post", false},
          {"content", {{"@type", "messageText"}, {"text", {{"@type", "formattedText"}, {"text", body}, {"entities", json::array()}}}}}};
}

// Stands in for the user lookup. 71 has spaces around the name to show trimming, 72 has only
// spaces, and anyone else is unknown.
std::optional<std::string> known(const json& sender) {
  if (sender.value("@type", "") == "messageSenderUser" && sender.value("user_id", 0) == 71) return std::string(" Bo ");
  if (sender.value("@type", "") == "messageSenderUser" && sender.value("user_id", 0) == 72) return std::string("   ");
  return std::nullopt;
}

text::Incoming mapped(const json& message) {
  auto out = incoming(message, known, "News");
  // ASSERT can't be used in a function that returns a value, so a refused message is recorded as a
  // failure and the test goes on with an empty Incoming.
  EXPECT_TRUE(out);
  return out.value_or(text::Incoming{});
}

TEST(TelegramMessages, PlainMessagesKeepIdsTextSenderForwardAndReply) {
  auto plain = mapped(text_message(7));
  EXPECT_EQ(plain.id, 7);
  EXPECT_EQ(plain.date, 1'700'000'000);
  EXPECT_EQ(plain.sender, "Bo");
  EXPECT_EQ(plain.text, "hi");
  EXPECT_FALSE(plain.forwarded);
  EXPECT_FALSE(plain.reply_to);
  EXPECT_FALSE(plain.media);
  EXPECT_FALSE(plain.action);

  // The low bits are set, so this is no multiple of kOne: the message has no server number and
  // incoming returns nothing.
  EXPECT_FALSE(incoming(json{{"id", kOne + 1}, {"content", {{"@type", "messageText"}}}}, known, "")) << "a local id";

  auto blank = text_message(8);
  blank["sender_id"]["user_id"] = 72;
  EXPECT_FALSE(mapped(blank).sender) << "a name of only spaces counts as absent";

  auto post = text_message(9);
  // The lookup doesn't know this sender, so the chat title "News" fills in, but just for a channel
  // post. In a group the title would wrongly pass for a person.
  post["sender_id"] = {{"@type", "messageSenderChat"}, {"chat_id", -100}};
  post["is_channel_post"] = true;
  EXPECT_EQ(mapped(post).sender, "News");
  post["is_channel_post"] = false;
  EXPECT_FALSE(mapped(post).sender) << "a group message from an unknown sender";

  auto forwarded = text_message(10);
  forwarded["forward_info"] = {{"@type", "messageForwardInfo"}, {"origin", {{"@type", "messageOriginUser"}, {"sender_user_id", 5}}}};
  // An empty string means forwarded from someone unnamed, since user 5 is unknown; no value at all
  // means not forwarded. The next origin also shows that a hidden user's name keeps its spaces,
  // unlike a sender's.
  EXPECT_EQ(mapped(forwarded).forwarded, "");
  forwarded["forward_info"]["origin"] = {{"@type", "messageOriginHiddenUser"}, {"sender_name", " Cy "}};
  EXPECT_EQ(mapped(forwarded).forwarded, " Cy ");
  forwarded["forward_info"]["origin"] = {{"@type", "messageOriginChannel"}, {"chat_id", 1}, {"author_signature", "Ed"}};
  EXPECT_EQ(mapped(forwarded).forwarded, "Ed");

  auto reply = text_message(11);
  reply["reply_to"] = {{"@type", "messageReplyToMessage"}, {"chat_id", 1}, {"message_id", 4 * kOne}};
  EXPECT_EQ(mapped(reply).reply_to, 4);
  // A story's number is not a message number, so it must not become a reply to message 4. A
  // message id of 0 likewise means no reply.
  reply["reply_to"] = {{"@type", "messageReplyToStory"}, {"story_id", 4}};
  EXPECT_FALSE(mapped(reply).reply_to);
  reply["reply_to"] = {{"@type", "messageReplyToMessage"}, {"chat_id", 1}, {"message_id", 0}};
  EXPECT_FALSE(mapped(reply).reply_to);
}

TEST(TelegramMessages, EntitiesKeepOnlyTheStyledKinds) {
  auto styled = text_message(1, "ab cd ef");
  // Of five entities three survive: the mention has no style to keep, and the italic one starts at
  // -1. The mention and the code block cover the same range, so dropping one must not drop the
  // other.
  styled["content"]["text"]["entities"] = json::array({
      {{"offset", 0}, {"length", 2}, {"type", {{"@type", "textEntityTypeBold"}}}},
      {{"offset", 3}, {"length", 2}, {"type", {{"@type", "textEntityTypeMention"}}}},
      {{"offset", 3}, {"length", 2}, {"type", {{"@type", "textEntityTypePreCode"}, {"language", "cpp"}}}},
      {{"offset", 6}, {"length", 2}, {"type", {{"@type", "textEntityTypeTextUrl"}, {"url", "https://e.org"}}}},
      {{"offset", -1}, {"length", 2}, {"type", {{"@type", "textEntityTypeItalic"}}}},
  });
  const auto kept = mapped(styled).entities;
  // Stops here on a wrong count, because the lines below index into the list.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<text::style::Bold>(kept[0].style));
  EXPECT_EQ(std::get<text::style::Pre>(kept[1].style).language, "cpp");
  EXPECT_EQ(std::get<text::style::Link>(kept[2].style).url, "https://e.org");
  EXPECT_EQ(kept[2].offset, 6u);
}

TEST(TelegramMessages, MediaIsNamedFromItsContent) {
  // Replaces the whole content, so nothing of the text message's body remains and any text must
  // come from a caption.
  auto with = [](json content) {
    auto message = text_message(1);
    message["content"] = std::move(content);
    return mapped(message);
  };
  auto photo = with({{"@type", "messagePhoto"}, {"caption", {{"text", "look"}, {"entities", json::array()}}}});
  EXPECT_EQ(photo.text, "look");
  EXPECT_TRUE(std::holds_alternative<media::Photo>(*photo.media));
  auto video = with({{"@type", "messageVideo"}, {"video", {{"file_name", " a.mp4 "}, {"duration", 3}}}});
  EXPECT_EQ(std::get<media::Video>(*video.media).file_name, "a.mp4");
  EXPECT_EQ(std::get<media::Video>(*video.media).duration, 3u);
  auto voice = with({{"@type", "messageVoiceNote"}, {"voice_note", {{"duration", -1}}}});
  // A negative length is treated as unknown, not as 0.
  EXPECT_FALSE(std::get<media::VoiceMessage>(*voice.media).duration);
  auto round = with({{"@type", "messageVideoNote"}, {"video_note", {{"duration", 2.5}}}});
  // Fractions are rounded: 2.5 seconds gives 3, where cutting off would give 2.
  EXPECT_EQ(std::get<media::VideoMessage>(*round.media).duration, 3u);
  auto audio = with({{"@type", "messageAudio"}, {"audio", {{"title", "Song"}, {"performer", ""}, {"duration", 65}}}});
  EXPECT_EQ(std::get<media::Audio>(*audio.media).title, "Song");
  EXPECT_FALSE(std::get<media::Audio>(*audio.media).performer);
  EXPECT_TRUE(std::holds_alternative<media::Gif>(*with({{"@type", "messageAnimation"}}).media));
  EXPECT_EQ(std::get<media::Sticker>(*with({{"@type", "messageSticker"}, {"sticker", {{"emoji", "\U0001F600"}}}}).media).emoji,
            "\U0001F600");
  EXPECT_FALSE(std::get<media::File>(*with({{"@type", "messageDocument"}, {"document", {{"file_name", "  "}}}}).media).file_name);
  auto poll = with({{"@type", "messagePoll"},
                    {"poll", {{"question", {{"@type", "formattedText"}, {"text", "Lunch?"}}},
                              {"options", json::array({{{"text", {{"text", "yes"}}}}, {{"text", "no"}}})}}}});
  EXPECT_EQ(std::get<media::Poll>(*poll.media).question, "Lunch?");
  EXPECT_EQ(std::get<media::Poll>(*poll.media).answers, (std::vector<std::string>{"yes", "no"}));
  auto venue = with({{"@type", "messageVenue"}, {"venue", {{"title", "Cafe"}, {"location", {{"latitude", 1.5}, {"longitude", 2}}}}}});
  EXPECT_EQ(std::get<media::Location>(*venue.media).title, "Cafe");
  EXPECT_EQ(std::get<media::Location>(*venue.media).longitude, 2.0);
  // Dice has neither a media form nor an action, yet mapped still requires a message, so it isn't
  // dropped.
  EXPECT_FALSE(with({{"@type", "messageDice"}, {"emoji", "\U0001F3B2"}}).media);
  EXPECT_FALSE(with({{"@type", "messageDice"}}).action) << "an unsupported plain kind is not a service message";
}

TEST(TelegramMessages, ServiceMessagesBecomeActions) {
  auto with = [](json content) {
    auto message = text_message(1);
    message["content"] = std::move(content);
    // value() throws when no action was made, which fails the test there instead of reading an
    // empty optional.
    return mapped(message).action.value();
  };
  // The sender is 71. A list with just the sender means they joined; {71, 5} means members were
  // added, and the count of 2 includes the sender.
  EXPECT_TRUE(std::holds_alternative<action::Joined>(with({{"@type", "messageChatAddMembers"}, {"member_user_ids", {71}}})));
  EXPECT_EQ(std::get<action::Added>(with({{"@type", "messageChatAddMembers"}, {"member_user_ids", {71, 5}}})).count, 2u);
  // The same comparison applies on leaving: the sender removing 71 has left, while removing 5 is a
  // removal.
  EXPECT_TRUE(std::holds_alternative<action::Left>(with({{"@type", "messageChatDeleteMember"}, {"user_id", 71}})));
  EXPECT_TRUE(std::holds_alternative<action::Removed>(with({{"@type", "messageChatDeleteMember"}, {"user_id", 5}})));
  const auto missed = std::get<action::Call>(
      with({{"@type", "messageCall"}, {"discard_reason", {{"@type", "callDiscardReasonMissed"}}}, {"duration", 0}}));
  EXPECT_TRUE(missed.missed);
  EXPECT_EQ(std::get<action::Call>(with({{"@type", "messageVideoChatEnded"}, {"duration", 90}})).duration, 90u);
  EXPECT_EQ(std::get<action::CreatedGroup>(with({{"@type", "messageBasicGroupChatCreate"}, {"title", "Trip"}})).title, "Trip");
  // Kinds without an action of their own are worded from the type name: the leading "message"
  // goes, and the rest is split at capitals and lowercased. The later "Message" stays.
  EXPECT_EQ(std::get<action::Other>(with({{"@type", "messageChatSetMessageAutoDeleteTime"}})).text,
            "chat set message auto delete time");
  // A run of capitals counts as one word, so TTL becomes "ttl" and not "t t l".
  EXPECT_EQ(other_text("messageSetMessagesTTL"), "set messages ttl");
  // Nothing remains once the prefix is gone, so a fixed phrase keeps the text from being empty.
  EXPECT_EQ(std::get<action::Other>(with({{"@type", "message"}})).text, "did something");
}

}  // namespace
}  // namespace pemrik_sync::telegram::client
