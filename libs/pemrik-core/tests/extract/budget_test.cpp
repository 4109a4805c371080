/*
 * Checks that nested archive scopes draw on one shared budget, stop being allowed past a fixed
 * depth, and that text is cut between characters.
 */
#include "pemrik_core/extract/budget.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

TEST(ArchiveBudget, NestedArchivesShareOneBudgetAndDepthIsBounded) {
  {
    ArchiveScope outer;
    outer.spend(200u << 20);
    {
      ArchiveScope inner;
      // The limit is 256 MiB, so 256 - 200 leaves 56 for the inner archive.
      EXPECT_EQ(inner.remaining(), 56u << 20);
      EXPECT_EQ(inner.member_room(), 56u << 20);
      inner.spend(56u << 20);
    }
    EXPECT_EQ(outer.remaining(), 0u);
  }
  ArchiveScope fresh;
  EXPECT_EQ(fresh.remaining(), kMaxArchiveData) << "a new outermost archive starts a new budget";
  EXPECT_EQ(fresh.member_room(), kMaxDocument);

  std::vector<std::unique_ptr<ArchiveScope>> chain;
  // Starts at 2 because "fresh" is level one; the vector keeps the scopes alive so the depth adds
  // up.
  for (int depth = 2; depth <= kMaxNesting; ++depth) {
    chain.push_back(std::make_unique<ArchiveScope>());
    EXPECT_TRUE(chain.back()->allowed());
  }
  ArchiveScope too_deep;
  EXPECT_FALSE(too_deep.allowed());
}

TEST(ArchiveBudget, CutsTextAtCharacterBoundaries) {
  std::string text = "ab\u00E9";
  // "é" takes bytes 3 and 4, so a cut at 3 drops it whole.
  cut_to(text, 3);
  EXPECT_EQ(text, "ab");
  text = "abc";
  cut_to(text, 5);
  EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace pemrik_core::extract
