#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pemrik_core::recall {
namespace {

// A question's keys (stemmed, sorted, once each), its phrases with their keys' indexes, and
// the root of each key; "|" separates words as a space does; stop words and one-letter words
// give no key.
TEST(RecallKeys, QuestionsTable) {
  struct Case {
    std::string query;
    std::vector<std::string> keys;
    std::vector<std::string> phrases;
    std::vector<std::vector<std::size_t>> phrase_keys;
    std::vector<std::string> roots;
  };
  const std::vector<Case> cases = {
      {"which flight and boarding pass did I book", {"board", "book", "flight", "pass"}, {}, {},
       {"board", "book", "flight", "pass"}},
      {"Flights|booking|flight", {"book", "flight"}, {}, {}, {"book", "flight"}},
      {"\"boarding pass\" studies", {"board", "pass", "study"}, {"boarding pass"}, {{0, 1}}, {"board", "pass", "stud"}},
      {"information about the doctor's bills", {"bill", "doctor", "informate"}, {}, {}, {"bill", "doctor", "inform"}},
      {"what is it? a b c", {}, {}, {}, {}},
      {"", {}, {}, {}, {}},
      {"\u00C4rger im Caf\u00E9", {"caf\u00E9", "im", "\u00E4rg"}, {}, {}, {"caf\u00E9", "im", "\u00E4rg"}},
      {"\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C2"}, {}, {}, {"\u03BF\u03B4\u03BF\u03C2"}},
  };
  for (const auto& c : cases) {
    const Question q = analyse(c.query);
    EXPECT_EQ(q.keys, c.keys) << c.query;
    EXPECT_EQ(q.phrases, c.phrases) << c.query;
    EXPECT_EQ(q.phrase_keys, c.phrase_keys) << c.query;
    EXPECT_EQ(q.roots, c.roots) << c.query;
    EXPECT_EQ(q.matcher != nullptr, !c.keys.empty()) << c.query;
  }
}

// A text may lower into ASCII exactly where one of its characters past Latin-1 lower-cases to
// text holding ASCII, as the Unicode tables say of every character; the bytes of such a
// character are found as that character within ill-formed text too.
TEST(RecallKeys, MayLowerIntoAsciiHoldsForEveryCharacter) {
  for (char32_t c = 0x100; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u32string lowered = unicode::lower_char(c);
    const bool into_ascii = std::any_of(lowered.begin(), lowered.end(), [](char32_t l) { return l < 0x80; });
    std::string text = "ab ";
    unicode::append_utf8(text, c);
    ASSERT_EQ(may_lower_into_ascii(text), into_ascii) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
  const struct {
    std::string_view text;
    bool may;
  } cases[] = {
      {"plain ASCII, Latin-1 caf\u00E9 and \u00C9", false},
      {"\u041C\u043E\u0441\u043A\u0432\u0430 and \u212B", false},
      {"\u0130stanbul", true},
      {"5 \u212A", true},
      {"\xE2\xC4\xB0", true},        // after a lead byte left without its continuations
      {"\xF0\x90\xE2\x84\xAA", true},  // after a cut four-byte character
      {"\xC4\xB1 \xC4", false},      // the dotless small i, and a lead at the end
  };
  for (const auto& c : cases) EXPECT_EQ(may_lower_into_ascii(c.text), c.may) << c.text;
}

}  // namespace
}  // namespace pemrik_core::recall
