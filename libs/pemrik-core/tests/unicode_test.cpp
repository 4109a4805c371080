#include "pemrik_core/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include <random>
#include <string>

namespace pemrik_core::unicode {
namespace {

TEST(Unicode, InvalidUtf8IsReplacedNotLost) {
  EXPECT_EQ(valid_utf8("ok \xc3\x28 end"), "ok \uFFFD( end");
  EXPECT_EQ(valid_utf8("fine \u00e9"), "fine \u00e9");
  EXPECT_EQ(valid_utf8("cut\xf0\x9f\x98" "A"), "cut\uFFFDA");
  EXPECT_TRUE(is_valid_utf8("fine \u00e9"));
  EXPECT_FALSE(is_valid_utf8("cut\xf0\x9f\x98"));
}

// The longest well-formed start as ICU reads it, and whether it holds a character past U+00FF.
Utf8Prefix icu_prefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  Utf8Prefix out;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    const int32_t at = i;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return {static_cast<std::size_t>(at), out.past_latin1};
    if (c >= 0x100) out.past_latin1 = true;
  }
  return {text.size(), out.past_latin1};
}

// The 32-byte check against the bytewise one and ICU, each sequence placed at every offset
// around the vector blocks and followed by nothing, ASCII, or more characters.
TEST(Unicode, WidePrefixCheckAgreesAtEveryBoundary) {
  const std::vector<std::string> sequences = {
      "\x7F", "\x80", "\xBF", "\xC2\x80", "\xC3\xBF", "\xC4\x80", "\xDF\xBF",  // edges of one and two bytes
      "\xC2", "\xE2\x82", "\xF0\x9F\x98", "\xE2\x82" "A", "\xF0\x9F" "AB",      // cut short
      "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x80\x80\xAF",
      "\xF0\x8F\xBF\xBF",                                                           // overlong
      "\xE0\xA0\x80", "\xF0\x90\x80\x80",                                          // the first not overlong
      "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xEE\x80\x80",              // around the surrogates
      "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
      "\xFE", "\xFF", "\xEF\xBB\xBF", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xE2\x82\xAC\x80", "\xC2\xB7\x80\x80", "\xF0\x9F\x98\x80\x80"};     // one continuation too many
  const std::vector<std::string> tails = {"", "A", std::string(40, 'x'), "\xC2\xB7 and \xC4\x80" + std::string(70, 'y'),
                                          "\xE2\x80"};
  for (const auto& sequence : sequences)
    for (const auto& tail : tails)
      for (std::size_t pad = 0; pad <= 100; ++pad)
        for (const char* fill : {"a", "\xC2\xB7"}) {
          std::string text;
          while (text.size() < pad) text += fill;
          text.resize(pad, 'a');  // a cut "·" is a fault of its own, tried too
          text += sequence + tail;
          const auto wide = utf8_prefix(text), bytewise = utf8_prefix_bytewise(text), icu = icu_prefix(text);
          SCOPED_TRACE(testing::Message() << "pad " << pad << " fill " << fill << " sequence " << testing::PrintToString(sequence)
                                          << " tail " << tail.size());
          EXPECT_EQ(wide.length, bytewise.length);
          EXPECT_EQ(wide.past_latin1, bytewise.past_latin1);
          EXPECT_EQ(bytewise.length, icu.length);
          EXPECT_EQ(bytewise.past_latin1, icu.past_latin1);
          EXPECT_EQ(valid_prefix(text), icu.length);
        }
}

// Random texts of the bytes that matter, of lengths around the blocks.
TEST(Unicode, WidePrefixCheckAgreesOnRandomTexts) {
  const std::string alphabet = "a \n\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xC3\xC4\xDF\xE0\xE2\xED\xEF\xF0\xF4\xF5\xFF";
  const std::vector<std::string> pieces = {"\xC2\xB7", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC4\xB0", std::string(33, 'b')};
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t size = random() % 200;
    while (text.size() < size) {
      if (random() % 25 == 0) text += alphabet[random() % alphabet.size()];
      else text += pieces[random() % pieces.size()];
    }
    const auto wide = utf8_prefix(text), bytewise = utf8_prefix_bytewise(text);
    ASSERT_EQ(wide.length, bytewise.length) << testing::PrintToString(text);
    ASSERT_EQ(wide.past_latin1, bytewise.past_latin1) << testing::PrintToString(text);
    ASSERT_EQ(bytewise.length, icu_prefix(text).length) << testing::PrintToString(text);
  }
}

TEST(Unicode, AsciiCaseStepsFoldOnlyAToZ) {
  EXPECT_EQ(ascii_lower("Content-TYPE: ÄÖ é"), "content-type: ÄÖ é");
  EXPECT_TRUE(ascii_iequal("Message.MD", "message.md"));
  EXPECT_FALSE(ascii_iequal("É", "é"));  // UTF-8 bytes compare as they are
  EXPECT_FALSE(ascii_iequal("abc", "abcd"));
  EXPECT_TRUE(ascii_istarts_with("Chrome://settings", "chrome://"));
  EXPECT_FALSE(ascii_istarts_with("chrom", "chrome://"));
  EXPECT_TRUE(ascii_iends_with("BOOK.OPF", ".opf"));
  EXPECT_FALSE(ascii_iends_with("f", ".opf"));
}

// Latin-1 is classed from a table of our own, so that start-up needs no ICU: it must agree
// with ICU's properties for every one of its 256 characters.
TEST(Unicode, Latin1ClassesAgreeWithIcu) {
  for (UChar32 c = 0; c < 0x100; ++c) {
    const bool alphanumeric = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                              (U_GET_GC_MASK(c) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
    EXPECT_EQ(is_white_space(static_cast<char32_t>(c)), u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) << c;
    EXPECT_EQ(is_alphanumeric(static_cast<char32_t>(c)), alphanumeric) << c;
  }
  EXPECT_TRUE(is_white_space(U'\u3000'));  // past Latin-1, ICU answers
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_TRUE(is_alphanumeric(U'\u0661'));
  EXPECT_EQ(trim("\u00a0\u0085 x\u2003"), "x");
}

TEST(Unicode, FullCaseMappingAndNfc) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
    const char* nfc;
  };
  const Case cases[] = {
      {"Plain ASCII 1", "plain ascii 1", "PLAIN ASCII 1", "Plain ASCII 1"},
      {"\u039f\u0394\u039f\u03a3 \u03a3\u039f", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf", "\u039f\u0394\u039f\u03a3 \u03a3\u039f",
       "\u039f\u0394\u039f\u03a3 \u03a3\u039f"},                                  // a final sigma lowers as such
      {"Stra\u00dfe \u1e9e", "stra\u00dfe \u00df", "STRASSE \u1e9e", "Stra\u00dfe \u1e9e"},  // ß uppers to two letters
      {"\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL", "\u0130stanbul"},         // root locale, not Turkish
      {"\ufb01le \u01c6", "\ufb01le \u01c6", "FILE \u01c4", "\ufb01le \u01c6"},     // the ligature grows
      {"CAFE\u0301 \u212b", "cafe\u0301 \u00e5", "CAFE\u0301 \u212b", "CAF\u00c9 \u00c5"},  // composed; Å sign
      {"\U0001F600 \U00010400", "\U0001F600 \U00010428", "\U0001F600 \U00010400", "\U0001F600 \U00010400"},
      {"bad \xff \u00c4", "bad \uFFFD \u00e4", "BAD \uFFFD \u00c4", "bad \xff \u00c4"},  // bytes not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower(c.text), c.lower) << c.text;
    EXPECT_EQ(upper(c.text), c.upper) << c.text;
    EXPECT_EQ(nfc(c.text), c.nfc) << c.text;
  }
  EXPECT_EQ(lower(std::string(5000, 'A') + "\u00c9"), std::string(5000, 'a') + "\u00e9");
  std::string sharp_s, twice;
  for (int i = 0; i < 3000; ++i) sharp_s += "\u00df", twice += "SS";
  EXPECT_EQ(upper(sharp_s), twice);  // more than the first guess of room
}

// The user's locale, unlike the root one, lowers I to a dotless ı in Turkish.
TEST(Unicode, LowerInTheDefaultLocale) {
  const std::string before = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(lower_in_default_locale("DIY \u0130"), "d\u0131y i");
  EXPECT_EQ(lower("DIY"), "diy");
  uloc_setDefault(before.c_str(), &status);
  EXPECT_EQ(lower_in_default_locale("DIY \u00c9"), "diy \u00e9");
}

}  // namespace
}  // namespace pemrik_core::unicode
