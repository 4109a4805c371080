// Name globs: the syntax, case-insensitive matching, folder boundaries and the faults.
#include "pemrik_core/glob.hpp"

#include <gtest/gtest.h>

using namespace pemrik_core;

// Compiles each pattern and matches it against one whole name, so a pattern that fits only the
// beginning, as Library does in Library2, is no match.
TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"*.pdf", "report.pdf", true},
      {"*.pdf", "Report.PDF", true},
      {"*.pdf", "report.pdf.txt", false},
      {"*.pdf", "a/report.pdf", false},  // a star never crosses a folder
      {"*", "", true},
      {"?", "é", true},
      {"?", "/", false},
      {"?", "ab", false},
      {"Library", "library", true},
      {"Library", "Library2", false},
      {"$RECYCLE.BIN", "$recycle.bin", true},
      {"a[bc]d", "aCd", true},
      {"a[!bc]d", "axd", true},
      {"a[!bc]d", "abd", false},
      {"a[!bc]d", "a/d", false},
      {"a[^b]d", "abd", false},
      {"[a-c]x", "Bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[*?]", "?", true},
      {"{a,b}.txt", "b.txt", true},
      {"{a,b}.txt", "c.txt", false},
      {"a{,b}", "ab", true},
      {"a{,b}", "a", false},  // an empty choice is dropped
      {"{,}x", "x", true},
      {"{foo,ba{r,z}}", "baz", true},
      {"{foo,ba{r,z}}", "ba", false},
      {"x{}", "x", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a,b", "a,b", true},
      {"**", "a/b/c", true},
      {"**/x", "x", true},
      {"**/x", "a/b/x", true},
      {"**/x", "ax", false},
      {"a/**", "a/b/c", true},
      {"a/**", "b/c", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a**", "abc", true},
      {"a**", "a/c", false},
      {"ΣΑΣ", "σας", true},
      {"straße", "STRASSE", false},  // simple case folding only, one character for one
      {"*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
  };
  for (const auto& c : cases) {
    auto glob = glob::compile(c.pattern);
    // A pattern that does not compile ends the test here, because the next line uses the compiled
    // glob.
    ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().message();
    EXPECT_EQ(glob->matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

TEST(Glob, FaultsNameThePatternAndTheReason) {
  // In "[]" the bracket counts as a member of the class, so the class is still open at the end and
  // gives the same reason as "[abc".
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[!", "unclosed character class; missing ']'"},
      {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"a}", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {"abc\\", "dangling '\\'"},
  };
  for (const auto& [pattern, reason] : cases) {
    auto glob = glob::compile(pattern);
    ASSERT_FALSE(glob.has_value()) << pattern;
    EXPECT_TRUE(glob.error().is<error::Pattern>());
    EXPECT_EQ(glob.error().message(), std::string("invalid search pattern: error parsing glob '") + pattern + "': " + reason);
  }
  // A hundred nested open groups must come back as an ordinary error. Only the failure is checked,
  // not its reason.
  std::string deep(100, '{');
  EXPECT_FALSE(glob::compile(deep).has_value());
}
