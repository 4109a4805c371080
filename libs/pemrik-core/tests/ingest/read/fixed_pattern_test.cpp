/*
 * Checks the regular expression wrapper used by the importers: what a match reports, where a
 * search may start, and how replacing deals with empty matches and unusable patterns. group() is
 * given the text again, so callers must pass the same text they searched.
 */
#include "pemrik_core/ingest/read/fixed_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pemrik_core::ingest {
namespace {

TEST(ImporterPatterns, GroupsThatTookNoPartAreUnsetAndLaterMatchesSeeTheTextBefore) {
  const FixedPattern pattern(R"((a)|(b)(c)?)");
  const auto match = pattern.find("xb");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->start(), 1u);
  EXPECT_FALSE(match->has(1));
  EXPECT_EQ(match->group("xb", 2), "b");
  EXPECT_FALSE(match->has(3));
  // A search from the middle still knows what stands before it.
  EXPECT_FALSE(FixedPattern(R"(^b)").find("ab", 1));
  EXPECT_FALSE(FixedPattern(R"(\bb)").find("ab", 1));
  // Anchored: only a match that starts at the place counts.
  const FixedPattern tag(R"re(<a href="([^"]*)">)re");
  EXPECT_FALSE(tag.match_at("x<a href=\"u\">", 0));
  const auto anchored = tag.match_at("x<a href=\"u\">", 1);
  ASSERT_TRUE(anchored);
  EXPECT_EQ(anchored->group("x<a href=\"u\">", 1), "u");
}

TEST(ImporterPatterns, EmptyMatchesStepOverWholeCharactersAndBadPatternsNeverMatch) {
  const FixedPattern empty("x*");
  EXPECT_EQ(empty.replace("\u00e9a", "-"), "-\u00e9-a-");
  EXPECT_EQ(empty.all("\u00e9x").size(), 3u);
  EXPECT_EQ(FixedPattern("a").replace("banana", [](const FixedPattern::Match& m, std::string_view s) {
              return "[" + std::to_string(m.start()) + std::string(m.group(s, 0)) + "]";
            }),
            "b[1a]n[3a]n[5a]");
  const FixedPattern bad("(");
  // A broken pattern raises no exception: it finds nothing, and remove() gives the text back
  // unchanged.
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.found_in("("));
  EXPECT_EQ(bad.remove("(("), "((");
  // The importers' white space is Unicode's.
  EXPECT_TRUE(FixedPattern("a" PEMRIK_UNICODE_SPACE "b").matches("a\u00a0b"));
}

}  // namespace
}  // namespace pemrik_core::ingest
