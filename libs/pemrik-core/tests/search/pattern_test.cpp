#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/search.hpp"

#include "pemrik_core/search/program.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::search {
namespace {

bool matches(std::string_view pattern, std::string_view line, std::optional<bool> case_sensitive = true) {
  auto matcher = line_matcher(pattern, true, case_sensitive);
  EXPECT_TRUE(matcher) << pattern << ": " << matcher.error().message();
  return matcher && has_matching_line(*matcher, line);
}

TEST(SearchPattern, DialectRefusals) {
  struct Case { std::string pattern; std::string sentence; };
  const std::vector<Case> cases = {
      {"(a)\\1", "backreferences are not supported"},
      {"(?P<x>a)(?P=x)", "backreferences are not supported"},
      {"\\k<x>", "backreferences are not supported"},
      {"a(?=b)", "look-around, including look-ahead and look-behind, is not supported"},
      {"a(?!b)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?<=a)b", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?<!a)b", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?>a+)", "this kind of group is not supported"},
      {"(?R)", "this kind of group is not supported"},
      {"a++", "possessive repeats such as a*+ are not supported"},
      {"(*CR)a", "repetition operator missing expression"},
      {"a(*SKIP)b", "repetition operator missing expression"},
      {"\\Qa.b\\E", "unrecognized escape sequence \\Q"},
      {"\\K", "unrecognized escape sequence \\K"},
      {"\\h", "unrecognized escape sequence \\h"},
      {"(?z)a", "unrecognized flag z"},
      {"[[:foo:]]", "unrecognized POSIX class foo"},
      {"[a[b]", "missing terminating ] for character class"},
      {std::string(65, '[') + "a" + std::string(65, ']'), "character classes are nested too deeply"},
      // ~~ writes its right side twice: nested ones grow without end, so they are stopped.
      {[] {
         std::string nested = "b";
         for (int k = 0; k < 30; ++k) nested = "[a~~" + nested + "]";
         return nested;
       }(),
       "the character classes are too large once their operations are written out"},
  };
  for (const auto& c : cases) {
    const auto matcher = line_matcher(c.pattern, true, true);
    ASSERT_FALSE(matcher) << c.pattern;
    EXPECT_EQ(matcher.error().message(), "invalid search pattern: " + c.sentence) << c.pattern;
  }
  // The engine's own description for what it cannot parse.
  EXPECT_EQ(line_matcher("(a", true, true).error().message(), "invalid search pattern: missing closing parenthesis");
}

TEST(SearchPattern, DialectSyntaxMeansWhatItSays) {
  struct Case { std::string pattern; std::string line; bool match; };
  const std::vector<Case> cases = {
      {"\\w+é", "café", true},            // Unicode classes by default
      {"(?-u:\\w)+é", "café", true},      // ASCII \w still reaches "caf"
      {"^(?-u:\\w)+$", "café", false},    // but not é
      {"^\\w+$", "café", true},
      {"(?-u)\\bcaf\\b", "caf\u00e9", true},  // é is no ASCII word letter: a boundary
      {"\\bcaf\\b", "caf\u00e9", false},
      {"\\d", "\u0663", true},            // Arabic-Indic three
      {"(?-u:\\d)", "\u0663", false},
      {"[[:alpha:]]", "é", false},        // POSIX names are ASCII
      {"[[:alpha:]]", "e", true},
      {"\\u{e9}", "é", true},
      {"\\u00E9", "é", true},
      {"\\x{e9}", "é", true},
      {"\\v", "a\x0B" "b", true},
      {"a{2}", "aa", true},
      {"a{,2}", "a{,2}", true},           // not a repeat: literal braces
      {"(?i)straße", "STRASSE", false},   // simple case folding only
      {"(?i)ΛΌΓΟΣ", "λόγος", true},
      {"(?x) a b # comment", "ab", true},
      {"(?P<word>ab)c", "abc", true},
      {"(?U)a+", "aaa", true},
      {"^$", "x\n\ny", true},
      {"a$", "a\r", false},               // a carriage return stays in the line
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.pattern, c.line), c.match) << c.pattern << " on " << c.line;
}

// Nested classes, class operations and negated POSIX names have no form of their own in
// PCRE2: each translated class must take exactly the characters that a class written by hand
// for PCRE2 takes, in exact case and ignoring case, over ASCII and letters whose case folds
// oddly (the Kelvin sign, the long s, the final sigma).
TEST(SearchPattern, ClassOperationsTakeWhatTheSameClassWrittenForPcre2Takes) {
  struct Case { std::string pattern; std::string pcre2; };
  const std::vector<Case> cases = {
      {"[a-z&&[^aeiou]]", "[b-df-hj-np-tv-z]"},
      {"[a-y&&xyz]", "[xy]"},
      {"[0-9--4]", "[0-35-9]"},
      {"[0-9&&[^4]]", "[0-35-9]"},
      {"[a-g~~b-h]", "[ah]"},
      {"[^a-z&&b]", "[^b]"},
      {"[a-z&&b-y--m~~[a-c]]", "[ad-ln-y]"},  // left to right: ((a-z & b-y) - m) ~ a-c
      {"[\\w--\\d]", "[^\\W\\d]"},
      {"[\\d~~[0-5]]", "[^\\D0-5]"},
      {"[\\p{L}--\\p{Greek}]", "[^\\P{L}\\p{Greek}]"},
      {"[x[^xyz]]", "[^yz]"},
      {"[^[^a-c]]", "[a-c]"},
      {"[a[b[c]]d]", "[a-d]"},
      {"[[:^alpha:]]", "[^A-Za-z]"},
      {"[^[:^upper:]]", "[A-Z]"},
      {"[[:^digit:][:^alpha:]]", "[\\x{0}-\\x{10FFFF}]"},
      {"[[:alpha:]--[aeiouAEIOU]]", "[b-df-hj-np-tv-zB-DF-HJ-NP-TV-Z]"},
      {"[[:^alnum:]&&[!-~]]", "[!-/:-@\\[-`{-~]"},
      {"[[:^ascii:]]", "[^\\x{0}-\\x{7F}]"},
      {"[a&&]", "[^\\x{0}-\\x{10FFFF}]"},
      {"[^a&&]", "[\\x{0}-\\x{10FFFF}]"},
      {"(?x)[ a - c && [ ^ b ] # a comment\n]", "[ac]"},
      {"[--a]", "[\\-a]"},
      {"[]-a]", "[\\]\\-a]"},
      {"[!-[]", "[!-\\[]"},
      {"[[:]]", "[:]"},
      {"[a&b~c]", "[a&b~c]"},
  };
  std::vector<std::string> characters;
  for (char c = 1; c < 0x7F; ++c)
    if (c != '\n') characters.emplace_back(1, c);
  for (const char* other : {"\u00e9", "\u00c9", "\u212a", "\u017f", "\u00df", "\u03c2", "\u03a3", "\u03bb", "\u0663",
                            "\u4e2d", "\u00a0", "\U0001d538", "\U0001f600"})
    characters.emplace_back(other);
  for (const auto& c : cases) {
    for (const bool ignore_case : {false, true}) {
      auto translated = line_matcher(c.pattern, true, !ignore_case);
      ASSERT_TRUE(translated) << c.pattern << ": " << translated.error().message();
      auto by_hand = compile_program(c.pcre2, ignore_case);
      ASSERT_TRUE(by_hand) << c.pcre2 << ": " << by_hand.error().message();
      const MatchData data(pcre2_match_data_create(1, nullptr));
      for (const auto& character : characters) {
        const bool expected = pcre2_match(by_hand->get(), reinterpret_cast<PCRE2_SPTR>(character.data()), character.size(), 0,
                                          0, data.get(), nullptr) >= 0;
        std::size_t at = 0;
        const bool found = translated->matches_line(character, at) == LineMatcher::Scan::Found;
        EXPECT_EQ(found, expected) << c.pattern << (ignore_case ? " ignoring case" : "") << " on U+" << std::hex
                                   << (character.size() == 1 ? static_cast<int>(character[0]) : -1) << " \"" << character
                                   << "\"";
      }
    }
  }
}

// The classes are one character wide wherever they stand: repeated, anchored and beside text.
TEST(SearchPattern, ClassOperationsStandWhereAnyClassStands) {
  struct Case { std::string pattern; std::string line; bool match; };
  const std::vector<Case> cases = {
      {"^[a-z&&[^aeiou]]+$", "rhythm", true},
      {"^[a-z&&[^aeiou]]+$", "rhyme", false},
      {"^[a-z&&[^aeiou]]{3}m", "rhym", true},
      {"x[\\w--\\d]*y", "x__aB7y", false},
      {"x[\\w--\\d]*y", "x__aBy", true},
      {"^[[:^space:]]+$", "no-blanks", true},
      {"^[[:^space:]]+$", "one blank", false},
      {"[a&&]", "a", false},
      {"^x[a&&]*y$", "xy", true},          // repeated none at all: nothing between
      {"(?i)^[a-z--[aeiou]]+$", "RHYTHM", true},
      {"(?i)^[a-z--[aeiou]]+$", "RHYME", false},
      {"caf[[:^ascii:]]", "caf\u00e9", true},
      {"^(?:[0-9--4]|-)+$", "123-567", true},
      {"^(?:[0-9--4]|-)+$", "123-456", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.pattern, c.line), c.match) << c.pattern << " on " << c.line;
}

TEST(SearchPattern, SmartCaseLooksAtLiteralTextOnly) {
  struct Case { std::string pattern; bool regex; bool upper; };
  const std::vector<Case> cases = {
      {"invoice", false, false}, {"Invoice", false, true}, {"ÉTÉ", false, true}, {"\\W\\S\\D\\B", true, false},
      {"\\p{Lu}", true, false},  {"[A-Z]", true, true},    {"(?U)a", true, false}, {"(?P<Name>a)", true, false},
      {"\\x41", true, true},     {"\\x{61}", true, false}, {"[[:upper:]]", true, false}, {"\\W", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_uppercase_literal(c.pattern, c.regex), c.upper) << c.pattern;
}

// The plain words a search looks for before a regular expression runs on a line: each must
// be in every match, so where a reading is unsure it gives none and the pattern runs alone.
TEST(SearchPattern, WordsEveryMatchHolds) {
  struct Case {
    std::string pattern;
    std::vector<std::string> words;
    bool exact = false;  // the words are the whole pattern
  };
  const std::vector<Case> cases = {
      {"flight|airfare", {"flight", "airfare"}, true},
      {"\\b[A-Z]\\w+ing\\b", {"ing"}},
      {"passport (renewal|number)", {"passport "}},
      {"\\bpassport \\w+ on\\b", {"passport "}},
      {"colou?r", {"colo"}},
      {"ab+cd", {"ab"}},            // the first of the longest runs
      {"x{2,}yz|hello\\.", {"yz", "hello."}},
      {"x{2,}yz|Hello\\.", {"yz", "Hello."}},  // case matters
      {"[0-9]{3}-[0-9]{4}", {}},  // no plain text in it
      {"a+|bc", {}},               // an alternative without two plain characters
      {"(?i)hello", {}},           // flags: not followed
      {"\\x41bc", {}},            // an escape with an argument
      {"\\Qab\\E", {}},
      {"ab{x}", {}},               // a brace that is no repeat
      {"caf\u00e9s", {"caf"}},
  };
  for (const auto& c : cases) {
    auto matcher = line_matcher(c.pattern, true, std::nullopt);
    if (!matcher) continue;  // refused by the dialect: nothing to scan for
    EXPECT_EQ(matcher->words(), c.words) << c.pattern;
    EXPECT_EQ(matcher->words_are_pattern(), c.exact) << c.pattern;
  }
  // A case-exact literal is its own word, and the whole pattern.
  auto literal = line_matcher("Boarding pass", false, std::nullopt);
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->words(), std::vector<std::string>{"Boarding pass"});
  EXPECT_TRUE(literal->words_are_pattern());
}

}  // namespace
}  // namespace pemrik_core::search
