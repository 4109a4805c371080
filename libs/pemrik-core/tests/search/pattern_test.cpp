#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/search.hpp"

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
      {"[a-z&&[^aeiou]]", "nested classes and class operations (&&, --, ~~) are not supported"},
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

TEST(SearchPattern, SmartCaseLooksAtLiteralTextOnly) {
  struct Case { std::string pattern; bool regex; bool upper; };
  const std::vector<Case> cases = {
      {"invoice", false, false}, {"Invoice", false, true}, {"ÉTÉ", false, true}, {"\\W\\S\\D\\B", true, false},
      {"\\p{Lu}", true, false},  {"[A-Z]", true, true},    {"(?U)a", true, false}, {"(?P<Name>a)", true, false},
      {"\\x41", true, true},     {"\\x{61}", true, false}, {"[[:upper:]]", true, false}, {"\\W", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_uppercase_literal(c.pattern, c.regex), c.upper) << c.pattern;
}

}  // namespace
}  // namespace pemrik_core::search
