#include "pemrik_core/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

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
