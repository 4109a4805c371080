/*
 * Holds the hand-written JSON and TOML string code to the behaviour of nlohmann::json, which
 * serves as the reference for escaping, for mending bad UTF-8 and for parsing. The inputs put
 * special bytes at many offsets, since a fault in checking several bytes at once would show at
 * some positions and not at others. The nesting check and the lifting of the longest string are
 * tested on whole texts. For lifting, put_back rebuilds the tree from the two pieces, so the
 * result can be compared with an ordinary parse.
 */
#include "pemrik_core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pemrik_core::json_text {
namespace {

TEST(JsonText, WritesStringsAsTheJsonLibraryDoes) {
  // The explicit length keeps the zero byte and the x after it; built from the pointer alone, the
  // string would end at "nul".
  std::vector<std::string> texts = {"", "plain", "caf\u00e9 \U0001F600", std::string("nul\0x", 5), "\x7f del"};
  // Every byte that needs escaping, at every offset of a long plain run (through sixteen
  // bytes, eight and the last few), alone and followed by another, so runs checked several
  // bytes at a time stop where they must.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\t', '\x7f'})
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(40, 'a');
      text[at] = special;
      texts.push_back(text);
      // The second escape wraps round: for offset 38 it lands at 3, in front of the first one.
      text[(at + 5) % 40] = '\\';
      texts.push_back(text);
    }
  // A two-byte character after 0 to 35 plain bytes, so it also falls across the edges of the
  // blocks checked together.
  for (std::size_t at = 0; at < 36; ++at) texts.push_back(std::string(at, 'b') + "\u00e9" + std::string(12, 'c'));
  for (const auto& text : texts) {
    std::string out;
    ASSERT_TRUE(append_string(out, text)) << text;
    EXPECT_EQ(out, nlohmann::json(text).dump()) << text;
    // Plain is what is written unescaped and is ASCII.
    const bool ascii = std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // The accented texts are written unescaped and still aren't plain; DEL is both unescaped in
    // JSON and plain.
    EXPECT_EQ(is_plain(text), ascii && out == '"' + text + '"') << text;
  }
  // A stray byte, a lead byte at the end, an encoded surrogate, a lone continuation byte and a
  // lead byte with a wrong follower, some of them after 8, 16 or 20 good bytes.
  for (const char* bad :
       {"\xff", "abcdefgh\xc3", "\xed\xa0\x80", "0123456789abcdef\x80", "0123456789abcdef0123\xc3(x"}) {
    std::string out;
    EXPECT_FALSE(append_string(out, bad));
    EXPECT_FALSE(is_plain(bad));
  }
}

TEST(JsonText, TextThatIsNotUtf8IsMendedAsTheJsonLibraryDoes) {
  for (const std::string text : {"plain \"q\"", "\xff", "abcdefgh\xc3", "a\xed\xa0\x80z", "caf\xc3\xa9\x80"}) {
    // The bracket shows that the function appends and leaves earlier output alone.
    std::string out = "[";
    append_mended_string(out, text);
    EXPECT_EQ(out, "[" + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << text;
  }
}

TEST(JsonText, TomlStringsTakeTheJsonEscapesAndDel) {
  struct Case {
    std::string text, toml;
  } cases[] = {
      {"plain caf\u00e9", "\"plain caf\u00e9\""},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001F")"},
      {"del\x7f", R"("del\u007F")"},
      // DEL inside a long plain run, where eight bytes are checked at once.
      {"abcdefgh\x7fijklmnop", R"("abcdefgh\u007Fijklmnop")"},
      {std::string(20, 'a') + "\x7f\n" + std::string(19, 'b'),
       '"' + std::string(20, 'a') + R"(\u007F\n)" + std::string(19, 'b') + '"'},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(append_toml_string(out, c.text)) << c.toml;
    EXPECT_EQ(out, c.toml);
  }
  std::string out;
  EXPECT_FALSE(append_toml_string(out, "abc\xff"));
}

TEST(JsonText, NestingIsCountedOutsideStrings) {
  EXPECT_TRUE(nests_within("[[{}]]", 3));
  EXPECT_FALSE(nests_within("[[[{}]]]", 3));
  // The second string starts with an escaped quote; taking that for the end of the string would
  // count its brackets.
  EXPECT_TRUE(nests_within(R"(["[[[[", "\"[[[["])", 1));
  EXPECT_TRUE(nests_within("[][][][]", 1));
  EXPECT_TRUE(nests_within("", 0));
}

// The lifted string put back where it was gives the tree the whole text parses to.
nlohmann::json put_back(const Lifted& lifted) {
  std::size_t strings = 0;
  return nlohmann::json::parse(lifted.rest, [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // The counter moves on string values and not on keys, because the event is tested first. The
    // ordinal is therefore zero-based in document order: in the third case below "a", "cc" and
    // "ddd" come first, so the lifted string has ordinal 3.
    if (event == nlohmann::json::parse_event_t::value && parsed.is_string() && strings++ == lifted.ordinal)
      parsed = lifted.value;
    return true;
  });
}

TEST(JsonText, TheLongestStringValueIsTakenOutUnescaped) {
  // The second case has a key longer than its short value; a key must not be lifted. Its other
  // value mixes escapes, a surrogate pair and an escaped zero.
  const std::string cases[] = {
      R"({"name":"a.pdf","base64":"QUJD/+==","id":1})",
      R"({"key that is long but a key" : "short", "v":"x\/y\\z\"q\n\t\u00e9\ud83d\ude00\u0000"})",
      R"(["a", {"b": ["cc", "ddd"]}, "eeee  \"still\" one string"])",
      R"("only a string")",
      "{\"caf\u00e9\":\"\u00e9t\u00e9 \U0001F600 raw\"}",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    std::string line = text;
    auto lifted = lift_longest_string(line, 1);
    ASSERT_TRUE(lifted);
    EXPECT_EQ(put_back(*lifted), nlohmann::json::parse(text));
    // On success the text passed in is used up.
    EXPECT_TRUE(line.empty());
  }
}

TEST(JsonText, StringsThatAreShortOrNotWellFormedStayForTheParser) {
  const std::string cases[] = {
      R"({"a":"bb"})",                // shorter than asked
      R"({"a":"lone \udc00 low"})",   // lone surrogate
      R"({"a":"high \ud800 alone"})",
      R"({"a":"bad \x escape"})",
      "{\"a\":\"raw \x01 control\"}",
      "{\"a\":\"not \xff utf-8\"}",
      R"({"a":"unterminated)",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    std::string line = text;
    EXPECT_FALSE(lift_longest_string(line, 4));
    // On refusal the text must be unchanged, so that a parser can still be given all of it.
    EXPECT_EQ(line, text);
  }
}

}  // namespace
}  // namespace pemrik_core::json_text
