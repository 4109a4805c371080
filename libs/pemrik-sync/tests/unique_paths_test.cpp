/*
 * Checks that every key gets a path of its own and keeps it. The caller passes a function from a
 * number to a candidate path, and path_for tries numbers until one is free, ignoring case. Paths
 * stored by an earlier run are given to the constructor and hold their names before new keys ask
 * for any.
 */
#include "pemrik_sync/unique_paths.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync {
namespace {

// Candidates "/personal/youtube/ann/playlists/{title}.md", numbered from the second.
UniquePaths::Candidate titled(std::string title) {
  // The title is captured by copy because the returned function outlives this parameter.
  return [title](std::uint64_t n) { return pemrik_core::vpath::parse("/personal/lists/" + numbered_file(title + ".md", n)); };
}

std::string path(UniquePaths& paths, const std::string& key, const std::string& title) {
  // EXPECT is used because ASSERT returns without a value, which does not compile in a function
  // returning a string.
  auto got = paths.path_for(key, titled(title));
  EXPECT_TRUE(got) << got.error().message();
  return got ? got->str() : "";
}

TEST(UniquePaths, SameTitlesInAnyCaseGetNumberedNames) {
  UniquePaths paths(std::map<std::string, std::string>{});
  EXPECT_EQ(path(paths, "a", "Road trip"), "/personal/lists/Road trip.md");
  EXPECT_EQ(path(paths, "b", "Road trip"), "/personal/lists/Road trip (2).md");
  // Number 2 is refused as well, since "ROAD TRIP (2)" differs from b's path only in case. The
  // path handed out keeps the capitals of its own title.
  EXPECT_EQ(path(paths, "c", "ROAD TRIP"), "/personal/lists/ROAD TRIP (3).md");
  EXPECT_EQ(path(paths, "a", "Road trip"), "/personal/lists/Road trip.md");  // asked again: the same
  EXPECT_EQ(paths.paths().size(), 3u);
}

TEST(UniquePaths, StoredItemsKeepTheirPathsAcrossRuns) {
  UniquePaths paths(std::vector<std::pair<std::string, std::string>>{
      {"old", "/personal/lists/Mix.md"},
      {"b2", "/personal/lists/Rock.md"},
      {"b1", "/personal/lists/ROCK.md"},  // clashes with b2 in case: the smaller key keeps it
      {"gone", ""},
  });
  // Renamed since, and a new item now has the old title: the stored one keeps its file.
  EXPECT_EQ(path(paths, "old", "Mix renamed"), "/personal/lists/Mix.md");
  EXPECT_EQ(path(paths, "new", "Mix"), "/personal/lists/Mix (2).md");
  EXPECT_EQ(path(paths, "b1", "Rock"), "/personal/lists/ROCK.md");
  EXPECT_EQ(path(paths, "b2", "Rock"), "/personal/lists/Rock (2).md");
  // An empty stored path counts as no path, so the key is not listed.
  EXPECT_EQ(paths.paths().count("gone"), 0u);
  // A released path may be taken by another item in the same run.
  paths.forget("old");
  EXPECT_EQ(path(paths, "third", "Mix"), "/personal/lists/Mix.md");
}

TEST(UniquePaths, StoredPathsThatNoLongerParseAndTooManyNamesAreErrors) {
  // A name with a leading dot is not a valid path here. The constructor has no result to fail
  // with, so the error appears when that key is asked for.
  UniquePaths paths(std::map<std::string, std::string>{{"x", "/personal/lists/.hidden.md"}});
  auto bad = paths.path_for("x", titled("X"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<error::Drive>());
  UniquePaths crowded(std::map<std::string, std::string>{});
  // This candidate ignores its number, so no attempt can ever be free, and the search has to give
  // up with an error.
  auto same = [](std::uint64_t) { return pemrik_core::vpath::parse("/personal/one.md"); };
  ASSERT_TRUE(crowded.path_for("first", same));
  auto full = crowded.path_for("second", same);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "too many things share the name of /personal/one.md");
}

TEST(NumberedFile, PutsTheNumberBeforeAShortExtension) {
  struct Case { std::string name; std::uint64_t n; std::string numbered; };
  // Number 1 adds nothing. A leading dot, a trailing dot or an ending with a space does not count
  // as an extension, so the number goes last. Stems are cut to 100 characters before numbering; 99
  // x and two spaces are cut to 99 x and one space, which is then trimmed.
  const std::vector<Case> cases = {
      {"Mix.md", 2, "Mix (2).md"},       {"Mix.md", 1, "Mix.md"},      {"Mix", 3, "Mix (3)"},
      {".profile", 2, ".profile (2)"},   {"Mix.", 2, "Mix. (2)"},      {"a.b c", 2, "a.b c (2)"},
      {std::string(120, 'x') + ".md", 2, std::string(100, 'x') + " (2).md"},
      {std::string(99, 'x') + "  yy.md", 2, std::string(99, 'x') + " (2).md"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_file(c.name, c.n), c.numbered) << c.name;
}

}  // namespace
}  // namespace pemrik_sync
