#include "pemrik_core/recall/folding.hpp"

#include "pemrik_core/recall/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pemrik_core::recall {
namespace {

bool holds(const std::vector<char32_t>& forms, char32_t c) {
  return std::find(forms.begin(), forms.end(), c) != forms.end();
}

// The forms of a character are those that lower-case to it: its capital, signs that lower to
// it, the capital sigma for both small sigmas; ASCII letters have their two cases only.
TEST(RecallFolding, FormsOfACharacter) {
  EXPECT_EQ(forms_of(U'\u00E9'), (std::vector<char32_t>{U'\u00E9', U'\u00C9'}));
  EXPECT_EQ(forms_of(U'k'), (std::vector<char32_t>{U'k', U'K'}));
  EXPECT_EQ(forms_of(U'7'), (std::vector<char32_t>{U'7'}));
  EXPECT_TRUE(holds(forms_of(U'\u00E5'), U'\u212B'));  // the ångström sign
  EXPECT_TRUE(holds(forms_of(U'\u00DF'), U'\u1E9E'));  // the capital sharp s
  EXPECT_TRUE(holds(forms_of(U'\u03C3'), U'\u03A3'));
  EXPECT_TRUE(holds(forms_of(U'\u03C2'), U'\u03A3'));
  EXPECT_TRUE(holds(forms_of(U'\u043F'), U'\u041F'));
  EXPECT_EQ(forms_of(U'\u65E5'), (std::vector<char32_t>{U'\u65E5'}));
}

// A question's keys past ASCII are counted where their roots are found in any form, exactly as
// when every token of the passage is lowered and stemmed: letter case, the forms that lower
// alike (the ångström sign, the capital sharp s, a capital sigma at a word's end and inside
// one), NFC and NFD spellings (told apart, as lowering leaves them), "ß" and "ss" (told
// apart), other scripts, and the characters that lower into ASCII (the text is then lowered
// first).
TEST(RecallFolding, KeysPastAsciiCountAsEveryTokenLowered) {
  struct Case {
    std::string question, text;
    std::vector<std::uint64_t> counts;
  };
  const std::vector<Case> cases = {
      {"caf\u00E9", "Caf\u00E9 CAF\u00C9 caf\u00E9s cafe\u0301 Kaffeecaf\u00E9 caf\u00E9's", {4}},
      {"cafe\u0301", "cafe\u0301 caf\u00E9 CAFE\u0301", {2}},
      {"\u00C4rger im Caf\u00E9", "\u00C4RGER \u00E4rgerlich \u00C4rger-Zeug im IM imbiss caf\u00E9", {1, 2, 1}},
      {"stra\u00DFe", "Stra\u00DFe STRASSE strasse STRA\u1E9EE", {2}},
      {"\u00E5r", "\u212Br \u00C5R \u00E5r \u00E4r", {3}},
      {"\u03BF\u03B4\u03CC\u03C2", "\u039F\u0394\u038C\u03A3 \u03BF\u03B4\u03CC\u03C2 \u039F\u03B4\u03CC\u03C2 \u03BF\u03B4\u03BF\u03C3", {3}},
      {"\u039F\u0394\u039F\u03A3", "\u039F\u0394\u039F\u03A3 \u03BF\u03B4\u03BF\u03C2 \u039F\u0394\u039F\u03A3\u039F", {2}},
      {"\u041F\u0440\u0438\u0432\u0435\u0442", "\u041F\u0420\u0418\u0412\u0415\u0422 \u043F\u0440\u0438\u0432\u0435\u0442 \u041F\u0440\u0438\u0432\u0435\u0442\u0430", {2}},
      {"\u65E5\u672C\u8A9E", "\u65E5\u672C\u8A9E \u3092\u65E5\u672C\u8A9E\u3092 \u65E5\u672C", {1}},
      {"k\u00E4se", "\u212A\u00E4se K\u00C4SE k\u00E4se", {3}},
      {"istanbul", "\u0130stanbul ISTANBUL", {1}},
  };
  for (const auto& c : cases) {
    const Question question = analyse(c.question);
    ASSERT_TRUE(question.matcher) << c.question;
    Question every = question;
    every.matcher = nullptr;  // every token lowered and tested
    const auto counted = passage_counts(c.text, question);
    EXPECT_EQ(counted.counts, c.counts) << c.question << " in " << c.text;
    EXPECT_EQ(counted.counts, passage_counts(c.text, every).counts) << c.question << " in " << c.text;
    EXPECT_EQ(counted.length, passage_counts(c.text, every).length) << c.question;
    EXPECT_EQ(may_hold_key(c.text, question), counted.any()) << c.question;
    // Where the text tells where the keys' tokens begin, a passage holds one exactly there.
    if (const auto starts = root_starts(c.text, question)) {
      EXPECT_EQ(starts->empty(), !counted.any()) << c.question;
    }
  }
}

// A root is found where it begins in any form of its characters, the first ones looked for
// together and the rest compared, and nowhere else.
TEST(RecallFolding, RootsFoundInAnyForm) {
  const std::vector<std::tuple<std::string, std::string, std::vector<std::size_t>>> cases = {
      {"caf\u00E9", "a CAF\u00C9, caf\u00E9 and cafe", {2, 9}},
      {"\u00E4rg", "\u00C4RG x\u00E4rg \u00E4r", {0, 6}},
      {"\u043F\u0440\u0438\u0432\u0435\u0442", "\u041F\u0420\u0418\u0412\u0415\u0422 \u043F\u0440\u0438\u0432\u0435 ", {0}},
      {"\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3 \u03BF\u03B4\u03BF\u03C3", {0}},
  };
  for (const auto& [root, text, starts] : cases) {
    const auto matcher = any_root({root});
    ASSERT_TRUE(matcher);
    EXPECT_EQ(matcher->starts_in(text), starts) << root << " in " << text;
    for (std::size_t shift = 1; shift < 70; shift += 23) {
      std::vector<std::size_t> shifted;
      for (const auto at : starts) shifted.push_back(at + shift);
      EXPECT_EQ(matcher->starts_in(std::string(shift, 'q') + text), shifted) << root << " shifted " << shift;
    }
  }
}

}  // namespace
}  // namespace pemrik_core::recall
