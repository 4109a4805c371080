/*
 * Checks how one message of a ChatGPT export becomes readable text. clean_citations handles the
 * private marks inside answers, tool_call tells a tool's action in a line or a block, and
 * read_message brings these together into a Piece with text, sources and a flag for the user's
 * side, or gives nothing when the message should not show. The tests compare exact strings, since
 * the spaces and blank lines end up in the saved chat.
 */
#include "pemrik_core/ingest/chats/chatgpt_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::chats::chatgpt {
namespace {

using nlohmann::json;

std::optional<Piece> message(const char* text) { return read_message(json::parse(text)); }

TEST(ChatGptCitations, MarkersBecomeLinksOrGo) {
  const std::pair<std::string, std::string> answers[] = {
      {"a \ue200cite\ue202turn0search1\ue201 b", "a  b"},
      {"in \ue200entity\ue202[\"city\",\"Rome\"]\ue201.", "in Rome."},
      {"see \ue200url\ue202Docs\ue202https://d.example/a b\ue201", "see [Docs](https://d.example/a%20b)"},
      {"x \ue200cite\ue202turn0search3\nnext", "x \nnext"},
      {"lone \ue200word\nline", "lone \ue200word\nline"},
      {"old \u301012\u2020source\u3011 gone", "old  gone"},
      {"[Text](turn0news7) and turn0search1 words", "Text and  words"},
      {"\ue200video\ue202Clip title\ue202x\ue201 and a stray \ue203", "Clip title and a stray "},
  };
  for (const auto& [text, want] : answers) EXPECT_EQ(clean_citations(text, false), want) << text;
  // The user's own words keep every older form.
  const std::string user = "\u301012\u2020source\u3011 [Text](turn0news7) turn0search1";
  EXPECT_EQ(clean_citations(user, true), user);
}

TEST(ChatGptTools, CallsAreToldInOneLineOrBlock) {
  // One character over the limit: the note is cut to 300 and gets an ellipsis. The image prompt
  // below is shown whole at 500.
  const json memory = {{"content", std::string(301, 'm')}};
  EXPECT_EQ(tool_call("bio", "", &memory), "*Saved to memory: " + std::string(300, 'm') + "\u2026*");
  const json prompt = {{"prompt", std::string(500, 'p')}};
  EXPECT_EQ(tool_call("dalle.text2im", "", &prompt), "*Made an image: " + std::string(500, 'p') + "*");
  EXPECT_EQ(tool_call("t2uay3k.sj1i4kz", "", nullptr), "*Made an image*");
  // The query is read out of the call's text: escaped quotes are undone and runs of spaces become
  // one.
  const std::string call = R"(search("he said \"hi\"   there"))";
  EXPECT_EQ(tool_call("browser", call, nullptr), "*Searched the web: he said \"hi\" there*");
  // nlohmann::json keeps its keys sorted, with "q" before "search_query", yet the list is told
  // first and the single query last.
  const json queries = json::parse(R"({"search_query": [{"q": "a"}, {"q": "b"}], "q": "c"})");
  EXPECT_EQ(tool_call("web.run", "", &queries), "*Searched the web: a; b; c*");
  EXPECT_EQ(tool_call("python", "print(1)", nullptr), "*Ran code:*\n\n```python\nprint(1)\n```");
  // The pattern ".*", once trimmed, replaces the whole canvas, so its replacement is the full new
  // text and is shown. With any narrower pattern, as in the next case, the edit is only mentioned.
  const json rewrite = json::parse(R"({"updates": [{"pattern": "x", "replacement": "no"}, {"pattern": " .* ", "replacement": "all"}]})");
  EXPECT_EQ(tool_call("canmore.update_textdoc", "", &rewrite), "**Canvas, rewritten**\n\n```\nall\n```");
  const json edit = json::parse(R"({"updates": [{"pattern": "x", "replacement": "no"}]})");
  EXPECT_EQ(tool_call("canmore.update_textdoc", "", &edit), "*Edited the canvas*");
  // The part of the type after "code/" becomes the language of the code block.
  const json canvas = json::parse(R"({"name": "Plan", "type": "code/python", "content": "x = 1"})");
  EXPECT_EQ(tool_call("canmore.create_textdoc", "", &canvas), "\n**Canvas: Plan**\n\n```python\nx = 1\n```");
  // An unknown tool, or a known one with only blanks to tell, gives nothing, not an empty line.
  EXPECT_FALSE(tool_call("unknown_tool", "x", nullptr));
  EXPECT_FALSE(tool_call("memory", "  ", nullptr));
}

TEST(ChatGptMessages, WhatEachMessageShows) {
  // Only the PDF is listed as attached; the image is left out of that list.
  auto user = message(R"({"message": {"author": {"role": "user"}, "content": {"content_type": "text", "parts": ["Hi"]},
      "metadata": {"attachments": [{"name": "a.png", "mime_type": "image/png"}, {"name": "b.pdf", "mime_type": "application/pdf"}]}}})");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->text, "Hi\n\n[attached: b.pdf]");
  EXPECT_TRUE(user->from_user);

  // These four show nothing: a message marked hidden, a system message, the assistant's thoughts,
  // and one without content.
  EXPECT_FALSE(message(R"({"message": {"author": {"role": "user"}, "content": {"content_type": "text", "parts": ["x"]},
      "metadata": {"is_visually_hidden_from_conversation": true}}})"));
  EXPECT_FALSE(message(R"({"message": {"author": {"role": "system"}, "content": {"parts": ["x"]}}})"));
  EXPECT_FALSE(message(R"({"message": {"author": {"role": "assistant"}, "content": {"content_type": "thoughts"}}})"));
  EXPECT_FALSE(message(R"({"message": {"author": {"role": "assistant"}}})"));

  auto code = message(R"({"message": {"author": {"role": "assistant"}, "content": {"content_type": "code", "language": "py", "text": "x"}}})");
  EXPECT_EQ(code->text, "```python\nx\n```");
  // A blank title falls back to the domain, so the source still has a name to show.
  auto quote = message(R"({"message": {"author": {"role": "tool"}, "content": {"content_type": "tether_quote", "title": "  ", "domain": "d.example", "url": "https://d.example"}}})");
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->sources.pairs().front().first, "d.example");
  auto output = message(R"({"message": {"author": {"role": "tool"}, "content": {"content_type": "execution_output", "text": " 42 "}}})");
  EXPECT_EQ(output->text, "Output:\n\n```\n42\n```");

  // An id that can be used is wrapped in the control characters 0x01 and 0x02, which keeps the
  // mark apart from ordinary text; otherwise a plain "[image]" stands in. The first literal is
  // split because "\x01f" would take the "f" of "file" as another hex digit.
  const std::pair<const char*, std::string> pictures[] = {
      {R"({"asset_pointer": "file-service://file-abc"})", "\x01" "file-abc\x02"},
      {R"({"asset_pointer": "file-abc"})", "[image]"},
      {R"({"asset_pointer": "sediment://a/b"})", "[image]"},
      {R"({})", "[image]"}};
  for (const auto& [part, want] : pictures) EXPECT_EQ(image_mark(json::parse(part)), want) << part;

  // Four references come down to two sources. The address of A is given twice, and the title from
  // content_references comes ahead of the one from citations.
  auto answer = message(R"({"message": {"author": {"role": "assistant"}, "recipient": "all",
      "content": {"content_type": "text", "parts": ["Yes"]},
      "metadata": {"content_references": [{"type": "grouped_webpages", "items": [{"title": "A", "url": "https://a.example"}]},
                                          {"type": "other", "items": [{"title": "B", "url": "https://b.example"}]}],
                   "citations": [{"metadata": {"title": "A again", "url": "https://a.example"}}, {"metadata": {"url": "https://c.example"}}]}}})");
  ASSERT_TRUE(answer);
  // ASSERT stops the test here, so the index below never reaches into an empty list.
  ASSERT_EQ(answer->sources.pairs().size(), 2u);
  EXPECT_EQ(answer->sources.pairs()[0], (std::pair<std::string, std::string>{"A", "https://a.example"}));
}

TEST(ChatGptMessages, ShortenCountsCharacters) {
  // Each of these letters takes two bytes in UTF-8, so the text is six bytes long but still fits a
  // limit of three.
  EXPECT_EQ(shorten("\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9");
  // Spaces left at the cut are dropped, so the ellipsis follows "ab" directly.
  EXPECT_EQ(shorten("ab   cd", 4), "ab\u2026");
}

}  // namespace
}  // namespace pemrik_core::ingest::chats::chatgpt
