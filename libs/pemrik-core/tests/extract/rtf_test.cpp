/*
 * Feeds short RTF strings to rtf::text and compares the plain text that comes back. Broken input
 * is part of the contract: the function returns a string, not a result with an error, so damaged
 * groups and escapes must still give whatever can be read.
 */
#include "pemrik_core/extract/rtf.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

using namespace std::string_literals;

TEST(Rtf, ReadsTheVisibleText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({\rtf1{\fonttbl{\f0 Times;}}{\stylesheet{\s0 Normal;}}{\info{\title Secret}}})", ""},
      {R"({\rtf1 \u8220\'93quoted\u8221\'94})", "\u201Cquoted\u201D"},
      {R"({\rtf1 \uc2\u20320??x})", "\u4F60x"},
      {R"({\rtf1 \uc0\u20320?})", "\u4F60?"},
      {R"({\rtf1 \u-3913?})", "\uF0B7"},
      {R"({\rtf1 a\par b\par  c})", "a\nb\n c"},
      {R"({\rtf1 a{\*\unknownthing hidden}{\bkmkstart mark}b})", "ab"},
      {"{\\rtf1 a{\\bin4 {}{x}b}"s, "ab"},
      {R"({\rtf1 \'zz})", "zz"},
      {R"({\rtf1\ansicpg1251 \'cf})", "\u041F"},
      {R"({\rtf1\ansicpg437 \'e9})", "\u00E9"},
      {R"({\rtf1 a}} b}})", "a b"},
      {R"({\rtf1 x\par-y})", "x\n-y"},
      {R"({\rtf1 a\tab b\cell c\row\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~\_\\\{\}})",
       "a\tb\tc\n\u2014\u2013\u2022\u2018\u2019\u201C\u201D -\\{}"},
      {R"({\rtf1\mac \'8e})", "\u00E9"},
      {R"({\rtf1 \u55357?\u1114112?ok})", "ok"},
      {"{\\rtf1 \\u", ""},
      {"{\\rtf1 end\\", "end"},
      {R"({\rtf1 {\pict\pngblip 89504e47}{\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}}})", "shown"},
      {R"({\rtf1 \abcdefghijklmnopqrstuvwxyzabcdefXYZ text})", "XYZ text"},
      {R"({\rtf1 \fs12345678901 x})", "1 x"},
      {R"({\rtf1 a\- b})", "a b"},
  };
  // Two cases mark limits: a control word ends after 32 letters, so "XYZ" becomes text, and a
  // parameter after ten digits, so the eleventh, "1", is shown.
  for (const auto& [rtf, text] : cases) EXPECT_EQ(rtf::text(rtf), text) << rtf;
}

TEST(Rtf, DecodesDoubleByteCharactersSplitAcrossLines) {
  // The two halves of one character are separate escapes with a line break between them. They must
  // be joined before decoding, as neither half means the character alone.
  EXPECT_EQ(rtf::text("{\\rtf1\\ansicpg932 \\'82\r\n\\'a0}"), "\u3042");
  EXPECT_EQ(rtf::text("{\\rtf1\\ansicpg932 \x82\xA0}"s), "\u3042");
  EXPECT_EQ(rtf::text("{\\rtf1\\ansicpg932 \\'82}"), "\uFFFD") << "a half character is replaced";
}

}  // namespace
}  // namespace pemrik_core::extract
