/*
 * Checks how the JSON of an exported Telegram message becomes Markdown text. Most tests go through
 * `text_of_message`, which calls `message_text` with a callback that treats every media file as
 * absent, so no files are needed. Earlier messages reach a reply through a `Quotes` table, which
 * has to be filled by `remember_quote` before the reply is rendered. The helpers for single
 * entities, media labels, entry paths and extra lines are also called directly, mostly with
 * malformed or blank values.
 */
#include "pemrik_core/ingest/telegram_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::telegram {
namespace {

using nlohmann::json;

// The text of a message whose file, when it has one, the export lacks.
Text text_of_message(const json& message, const Quotes& quotes = {}, bool service = false) {
  // The callback decides what stands in the text for a media file. The `true` marks the part as
  // incomplete, and `message_text` carries that on into the `partial` of the whole text.
  auto text = message_text(message, service, quotes, [](const MediaRef& media) -> Result<MediaPart> {
    return MediaPart{not_in_export(media.label), true};
  });
  // A failure is recorded, yet the caller still gets an empty text, so a table of cases runs on to
  // its end instead of reading a result that isn't there.
  EXPECT_TRUE(text);
  return text ? *text : Text{};
}

// Markdown doesn't take emphasis with spaces just inside its markers, so " b " becomes " **b** "
// with the spaces moved out. A run of blanks alone gets no markers. Parentheses in a link target
// are percent-encoded, since a bare ")" could end the link early.
TEST(TelegramText, EntitiesBecomeMarkdownKeepingTheirSpaces) {
  const auto message = json::parse(R"j({"text": ["a ", {"type": "bold", "text": " b "}, "c",
      {"type": "text_link", "text": "site", "href": "https://x.test/(a)"}, {"type": "italic", "text": "   "},
      {"type": "code", "text": "x"}, {"type": "strikethrough", "text": "no"}, {"type": "mention", "text": "@ana"}]})j");
  EXPECT_EQ(text_of_message(message).text, "a  **b** c[site](https://x.test/%28a%29)   `x`~~no~~@ana");
  // Leading spaces belong to the code and stay, while the trailing newline and blanks go, so the
  // closing fence stands on a line of its own.
  EXPECT_EQ(piece(json::parse(R"({"type": "pre", "language": "py", "text": "  x = 1\n  "})")), "\n```py\n  x = 1\n```\n");
  // Each line needs its own "> ", or the quote's later lines could lose their mark.
  EXPECT_EQ(piece(json::parse(R"({"type": "blockquote", "text": " one\ntwo "})")), "\n> one\n> two\n");
  // A target with this scheme is not made into a link; only its words remain.
  EXPECT_EQ(piece(json::parse(R"j({"type": "text_link", "text": "run", "href": "javascript:alert(1)"})j")), "run");
  // `text_entities` fills in when a message has no `text`.
  EXPECT_EQ(text_of_message(json::parse(R"({"text_entities": [{"type": "plain", "text": "only entities"}]})")).text,
            "only entities");
  // A `text` of the wrong type gives an empty text and no error.
  EXPECT_EQ(text_of_message(json::parse(R"({"text": 7})")).text, "");
}

// Known actions have a sentence of their own; others are spelled out from their name with the
// underscores as spaces, so a new kind of action still gives a readable line. A missing actor
// becomes "Someone", a member that isn't a string is passed over, and an absent member list reads
// "people".
TEST(TelegramText, ServiceLinesSayWhatHappened) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"actor": " Ana ", "action": "phone_call", "discard_reason": "missed"})", "Ana called (missed)"},
      {R"({"actor": "Ana", "action": "group_call", "duration_seconds": 65})", "Ana called (1:05)"},
      {R"({"actor": "Ana", "action": "create_group", "title": " Trip "})", "Ana created the group \u201cTrip\u201d"},
      {R"({"actor": "Ana", "action": "invite_members", "members": ["Ben", 3, "Cleo"]})", "Ana added Ben, Cleo"},
      {R"({"actor": "Ana", "action": "remove_members"})", "Ana removed people"},
      {R"({"action": "set_ttl_period_now"})", "Someone set ttl period now"},
      {R"({"actor": "Ana"})", "Ana did something"},
  };
  // The `true` selects the service wording; these messages have no `text` that could be shown
  // instead.
  for (const auto& [message, text] : cases) EXPECT_EQ(text_of_message(json::parse(message), {}, true).text, text) << message;
}

TEST(TelegramText, RepliesQuoteWhatTheChatSaidBefore) {
  Quotes quotes;
  // The text has 90 characters, and 89 once the two spaces become one. The quote keeps 60 of them,
  // 45 + 1 + 14, which is why 14 of the 43 b's are left before the ellipsis.
  remember_quote(quotes, 1, "Ana", std::string(45, 'a') + "  " + std::string(43, 'b'));
  remember_quote(quotes, 2, "", "short  one");
  EXPECT_EQ(quotes[1], "Ana: \u201c" + std::string(45, 'a') + " " + std::string(14, 'b') + "\u2026\u201d");
  // Without an author the quote stands alone, with no colon before it.
  EXPECT_EQ(quotes[2], "\u201cshort one\u201d");
  EXPECT_EQ(text_of_message(json::parse(R"({"reply_to_message_id": 2, "text": "yes"})"), quotes).text,
            "(replying to \u201cshort one\u201d) yes");
  // The id belongs to another chat here, so it must not be looked up in this chat's quotes, even
  // though 2 is a known id.
  EXPECT_EQ(text_of_message(json::parse(R"({"reply_to_message_id": 2, "reply_to_peer_id": 5, "text": "yes"})"), quotes).text,
            "(replying to an earlier message) yes");
  // Id 9 was never remembered, which gives the general wording. The note about forwarding comes
  // before the one about the reply.
  EXPECT_EQ(text_of_message(json::parse(R"({"reply_to_message_id": 9, "forwarded_from": " Ben ", "text": "x"})"), quotes).text,
            "(forwarded from Ben) (replying to an earlier message) x");
}

// A case without a label expects no media at all, as for a `file` that holds only blanks.
// Durations are written as minutes and seconds: 65 gives 1:05 and 3 gives 0:03.
TEST(TelegramText, MediaIsLabelledAndMissingFilesArePartial) {
  struct Case {
    std::string message;
    std::optional<std::string> label;
    std::string path;
  };
  const std::vector<Case> cases = {
      {R"({"photo": "photos/p.jpg"})", "photo", "photos/p.jpg"},
      {R"({"file": "v.ogg", "media_type": "voice_message", "duration_seconds": 65})", "voice message (1:05)", "v.ogg"},
      {R"({"file": "s.webp", "media_type": "sticker", "sticker_emoji": "\ud83d\ude00"})", "sticker \U0001F600", "s.webp"},
      {R"({"file": "s.webp", "media_type": "sticker"})", "sticker", "s.webp"},
      {R"({"file": "a.mp3", "media_type": "audio_file", "performer": "Band", "title": "Song"})", "Band \u2014 Song", "a.mp3"},
      {R"({"file": "m.mp4", "media_type": "video_file", "duration_seconds": 3})", "video (0:03)", "m.mp4"},
      {R"({"file": "d.pdf", "file_name": "plan.pdf"})", "plan.pdf", "d.pdf"},
      {R"({"file": "  "})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto media = media_of(json::parse(c.message));
    // Has to stop the test on a mismatch, because the lines below read both the media and the
    // label.
    ASSERT_EQ(media.has_value(), c.label.has_value()) << c.message;
    if (!media) continue;
    EXPECT_EQ(media->label, *c.label) << c.message;
    EXPECT_EQ(media->path, c.path) << c.message;
  }
  const auto text = text_of_message(json::parse(R"({"text": "look", "photo": "photos/p.jpg"})"));
  EXPECT_EQ(text.text, "look [photo: not in the export]");
  // A reader of the text can tell from this flag that something is still lacking, which the words
  // alone don't say to code.
  EXPECT_TRUE(text.partial);
  // Both slashes separate and "." parts drop out. A ".." refuses the whole path, even where it
  // would cancel out, and a path with no parts left gives nothing.
  EXPECT_EQ(relative_entry("photos\\./a.jpg"), (std::vector<std::string>{"photos", "a.jpg"}));
  EXPECT_EQ(relative_entry("photos/../../a.jpg"), std::nullopt);
  EXPECT_EQ(relative_entry("/./"), std::nullopt);
}

// Question and answers share one line. The question may be plain text or a list of entities, and
// its outer spaces are trimmed. A vote count below zero shows as 0.
TEST(TelegramText, PollsPlacesAndContactsAddTheirLines) {
  EXPECT_EQ(extras(json::parse(R"({"poll": {"question": [" Lunch ", {"type": "bold", "text": "where"}],
      "answers": [{"text": "Here", "voters": 2}, {"text": "There", "voters": -1}]}})")),
            (std::vector<std::string>{"Poll: Lunch **where** \u2014 Here (2), There (0)"}));
  // With no answers the line still ends in its dash and space.
  EXPECT_EQ(extras(json::parse(R"({"poll": {"question": "Q"}})")), (std::vector<std::string>{"Poll: Q \u2014 "}));
  EXPECT_EQ(extras(json::parse(R"({"location_information": {"latitude": 52, "longitude": 13.4050001}})")),
            (std::vector<std::string>{"Location: 52, 13.4050001"}));
  // Coordinates are written out in plain digits, without an exponent, whatever their size: 1e-7
  // becomes 0.0000001.
  EXPECT_EQ(extras(json::parse(R"({"location_information": {"latitude": 1e-7, "longitude": 1.5e20}})")),
            (std::vector<std::string>{"Location: 0.0000001, 150000000000000000000"}));
  EXPECT_EQ(extras(json::parse(R"({"contact_information": {"first_name": " Ana ", "phone_number": "+49 1"}})")),
            (std::vector<std::string>{"Contact: Ana +49 1"}));
  // A contact whose fields are all blank adds no line.
  EXPECT_EQ(extras(json::parse(R"({"contact_information": {"first_name": " "}})")), std::vector<std::string>{});
  // Strings are collected at any depth and numbers are skipped. "one" comes first because this
  // JSON type keeps its object keys sorted, so "a" is visited before "b".
  EXPECT_EQ(all_text(json::parse(R"({"b": {"text": " two "}, "a": [{"text": "one"}, 5]})")),
            (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace pemrik_core::ingest::telegram
