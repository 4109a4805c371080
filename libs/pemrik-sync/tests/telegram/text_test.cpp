/*
 * Checks how Telegram messages become text, through three functions: markdown applies style spans
 * to a body, render builds the author, the text and the partial flag of a whole message, and quote
 * shortens a message for use in replies. Most tests are tables whose rows pair an input with its
 * exact output. The message rows start from one base message and change a single part, so a
 * failing row points at one rule.
 */
#include "pemrik_sync/telegram/text.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::telegram::text {
namespace {

// The id 5 differs from the ids 3 and 4 used as reply targets, so no message here replies to
// itself.
Incoming said(std::string body, std::vector<Entity> entities = {}) {
  Incoming message;
  message.id = 5;
  message.sender = "Ann Lee";
  message.text = std::move(body);
  message.entities = std::move(entities);
  return message;
}

TEST(TelegramMarkdown, SpansFollowTheirRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Entity> entities;
    std::string markdown;
  };
  // Entities are style, offset and length, in UTF-16 units. In "a b c" the span 1, 3 covers " b ",
  // and its spaces move outside the marks, because Markdown does not read "** b **" as bold. A
  // span 1, 10 over three units is cut to 1, 2. In the row with one offset the shorter italic is
  // listed first, so the order of the input does not decide. In the last row the span splits the
  // emoji's two units, and each lone half becomes its own replacement character, one inside the
  // bold and one after it.
  const std::vector<Case> cases = {
      {"bold word keeps its spaces outside", "a b c", {{style::Bold{}, 1, 3}}, "a **b** c"},
      {"bold over white space only is left alone", "a   c", {{style::Bold{}, 1, 3}}, "a   c"},
      {"nested span stays plain", "abcdefghi", {{style::Bold{}, 0, 9}, {style::Italic{}, 2, 3}}, "**abcdefghi**"},
      {"at one offset the longer wins", "abcdef", {{style::Italic{}, 0, 2}, {style::Bold{}, 0, 4}}, "**abcd**ef"},
      {"emoji counts two units", "\U0001F600 hi", {{style::Bold{}, 3, 2}}, "\U0001F600 **hi**"},
      {"past the end is cut", "abc", {{style::Code{}, 1, 10}}, "a`bc`"},
      {"starting at the end is ignored", "abc", {{style::Code{}, 3, 2}}, "abc"},
      {"zero length is ignored", "abc", {{style::Code{}, 1, 0}}, "abc"},
      {"code block without language", "x  y  \n", {{style::Pre{}, 0, 7}}, "\n```\nx  y\n```\n"},
      {"code block keeps its indentation", "  y", {{style::Pre{"cpp"}, 0, 3}}, "\n```cpp\n  y\n```\n"},
      {"quote of two lines", "one\r\ntwo", {{style::Quote{}, 0, 8}}, "\n> one\n> two\n"},
      {"link escapes its label and address", "see [a] x", {{style::Link{"https://e.org/a b(c)"}, 4, 3}},
       "see [\\[a\\]](https://e.org/a%20b%28c%29) x"},
      {"strike", "ab", {{style::Strike{}, 0, 2}}, "~~ab~~"},
      {"half a surrogate pair is mended", "\U0001F600", {{style::Bold{}, 0, 1}}, "**\uFFFD**\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown(c.text, c.entities), c.markdown) << c.what;
}

TEST(TelegramRender, OrdinaryMessagesJoinTheirParts) {
  // Quotes are looked up by the id of the message replied to. Only 3 is present, so a reply to 4
  // falls back to "an earlier message".
  Quotes quotes{{3, quote("Bo", "earlier words")}};
  struct Case {
    const char* what;
    Incoming message;
    std::string who, text;
    bool partial;
  };
  // Takes the message by value and returns the changed copy, which lets each table row be a single
  // expression.
  auto with = [](Incoming m, auto change) {
    change(m);
    return m;
  };
  // Partial is true where the text only stands in for content, as with a photo, audio, sticker,
  // video or file, and false where the text carries it all, as with a contact, poll or location.
  // Runs of white space and line breaks in names shrink to one space, and a blank name counts as
  // missing. Lengths are minutes and seconds without hours: 3725 seconds is 62 × 60 + 5, shown as
  // 62:05.
  const std::vector<Case> cases = {
      {"nothing at all renders empty", said(""), "Ann Lee", "", false},
      {"a blank sender is a deleted account", with(said("hi"), [](Incoming& m) { m.sender = "   "; }),
       "Deleted Account", "hi", false},
      {"forward with an empty name", with(said("hi"), [](Incoming& m) { m.forwarded = " "; }), "Ann Lee",
       "(forwarded) hi", false},
      {"forward with a name", with(said("hi"), [](Incoming& m) { m.forwarded = "Cy  Do"; }), "Ann Lee",
       "(forwarded from Cy Do) hi", false},
      {"reply found", with(said("yes"), [](Incoming& m) { m.reply_to = 3; }), "Ann Lee",
       "(replying to Bo: \u201cearlier words\u201d) yes", false},
      {"reply not found", with(said("yes"), [](Incoming& m) { m.reply_to = 4; }), "Ann Lee",
       "(replying to an earlier message) yes", false},
      {"photo with caption", with(said(" look "), [](Incoming& m) { m.media = media::Photo{}; }), "Ann Lee",
       "look [photo]", true},
      {"audio with a title only", with(said(""), [](Incoming& m) { m.media = media::Audio{{}, "Song", 65}; }),
       "Ann Lee", "[Song (1:05)]", true},
      {"audio without names", with(said(""), [](Incoming& m) { m.media = media::Audio{{}, {}, 3725}; }), "Ann Lee",
       "[audio (62:05)]", true},
      {"audio with both", with(said(""), [](Incoming& m) { m.media = media::Audio{"Band", "Song", {}}; }), "Ann Lee",
       "[Band \u2014 Song]", true},
      {"sticker without emoji", with(said(""), [](Incoming& m) { m.media = media::Sticker{" "}; }), "Ann Lee",
       "[sticker]", true},
      {"video without a name", with(said(""), [](Incoming& m) { m.media = media::Video{{}, 5}; }), "Ann Lee",
       "[video (0:05)]", true},
      {"file", with(said(""), [](Incoming& m) { m.media = media::File{"a b.pdf"}; }), "Ann Lee", "[a b.pdf]", true},
      {"contact is not partial",
       with(said(""), [](Incoming& m) { m.media = media::Contact{" Cy ", "", "+1 555"}; }), "Ann Lee",
       "Contact: Cy +1 555", false},
      {"poll", with(said(""), [](Incoming& m) { m.media = media::Poll{"Lunch  now?", {"yes", "no"}}; }), "Ann Lee",
       "Poll: Lunch now? \u2014 yes, no", false},
      {"venue", with(said(""), [](Incoming& m) { m.media = media::Location{"Cafe\nOne", 52.52, 13.405}; }),
       "Ann Lee", "Location: Cafe One 52.52, 13.405", false},
      {"point", with(said(""), [](Incoming& m) { m.media = media::Location{{}, 1, -0.5}; }), "Ann Lee",
       "Location: 1, -0.5", false},
  };
  for (const auto& c : cases) {
    const auto out = render(c.message, quotes);
    EXPECT_EQ(out.who, c.who) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
    EXPECT_EQ(out.partial, c.partial) << c.what;
  }
}

TEST(TelegramRender, ServiceMessagesNameTheSenderInTheText) {
  struct Case {
    Action action;
    std::string text;
  };
  // Exactly one added person reads "someone"; 0 and 2 are written as counts. A missed call drops
  // its length even when one is given, here 30 seconds, and a call without a length gets no
  // brackets.
  const std::vector<Case> cases = {
      {action::CreatedGroup{"Trip  2024"}, "Ann Lee created the group \u201cTrip 2024\u201d"},
      {action::Added{1}, "Ann Lee added someone"},
      {action::Added{0}, "Ann Lee added 0 people"},
      {action::Added{2}, "Ann Lee added 2 people"},
      {action::Call{false, 65}, "Ann Lee called (1:05)"},
      {action::Call{false, 3600}, "Ann Lee called (60:00)"},
      {action::Call{true, 30}, "Ann Lee called (missed)"},
      {action::Call{false, {}}, "Ann Lee called"},
      {action::Other{"set messages ttl"}, "Ann Lee set messages ttl"},
  };
  for (const auto& c : cases) {
    // The body and the photo are set to show that an action overrides both: neither reaches the
    // text, and partial stays false although a photo alone would make it true. The author is empty
    // because the sentence already names the sender.
    auto message = said("ignored", {});
    message.media = media::Photo{};
    message.action = c.action;
    const auto out = render(message, {});
    EXPECT_EQ(out.who, "");
    EXPECT_EQ(out.text, c.text);
    EXPECT_FALSE(out.partial);
  }
}

TEST(TelegramQuote, CutsAfterSixtyCharacters) {
  const std::string sixty(60, 'x');
  EXPECT_EQ(quote("Bo", sixty), "Bo: \u201c" + sixty + "\u201d");
  // The input has 61 characters. The first 60 end in a space, which is dropped before the
  // ellipsis, leaving 59.
  EXPECT_EQ(quote("Bo", std::string(59, 'x') + " y"), "Bo: \u201c" + std::string(59, 'x') + "\u2026\u201d");
  EXPECT_EQ(quote("", "  two\nwords "), "\u201ctwo words\u201d");
  std::string accents, sixty_accents;
  // Each é takes two bytes in UTF-8, so a limit counted in bytes would cut after 30 of them. The
  // limit counts characters: 60 stay and the 61st becomes the ellipsis.
  for (int i = 0; i < 61; ++i) accents += "\u00e9";
  for (int i = 0; i < 60; ++i) sixty_accents += "\u00e9";
  EXPECT_EQ(quote("", accents), "\u201c" + sixty_accents + "\u2026\u201d");
}

}  // namespace
}  // namespace pemrik_sync::telegram::text
