/*
 * Checks the search box from query text to ranked hits. A query is cut into terms, terms are
 * reduced to stems, and files are scored by the terms found in their text or path. Each hit then
 * keeps a few matching lines as snippets. The fixture writes small files into a temporary drive
 * and searches as the owner, so the expected order follows from the file contents alone.
 */
#include "pemrik_core/tools/search_box.hpp"

#include "pemrik_core/recall/keys.hpp"

#include "tool_drive_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace pemrik_core::tools {
namespace {

using testing::drive_path;
using Strings = std::vector<std::string>;

TEST(SearchBoxQuery, TermsStemsAndEscapes) {
  struct Case {
    std::string query;
    Strings terms;
  };
  // Filler words and single letters drop out, a quoted phrase stays one term, and case, a trailing
  // 's and outer dots go. Repeats are removed after lowercasing but before stemming, so "files
  // file Files" leaves both "files" and "file". An unclosed quote mark is ignored.
  const std::vector<Case> cases = {
      {"the of is a", {}},
      {"a b c x", {}},
      {"the \"Tax Return\" of 2023's", {"tax return", "2023"}},
      {"\"#1\" 3.5mm .env", {"#1", "3.5mm", "env"}},
      {"files file Files", {"files", "file"}},
      {"unmatched \"quote here", {"unmatched", "quote"}},
      {"Straße ÉTÉ's", {"straße", "été"}},
      {"send me the newest email from bob@example.com", {"bob@example.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(terms(c.query), c.terms) << c.query;

  // Only "files" loses its s; the short "cats", words in -ss or -us and whole phrases stay as they
  // are.
  for (const auto& [term, expected] : std::vector<std::pair<std::string, std::string>>{
           {"files", "file"}, {"glass", "glass"}, {"status", "status"}, {"bus", "bus"}, {"cats", "cats"},
           {"tax returns", "tax returns"}}) {
    EXPECT_EQ(recall::plural_stem(term), expected) << term;
  }
  EXPECT_EQ(escape("3.5mm (a|b) ~#&-"), "3\\.5mm \\(a\\|b\\) \\~\\#\\&\\-");
}

class SearchBoxTest : public testing::DriveTest {
protected:
  // The leading slash has to go: joining an absolute path to root() would replace the root. The
  // path must therefore not be empty.
  void put(std::string_view path, std::string_view text) { testing::write_file(root() / std::string(path).substr(1), text); }
  // A failed search is recorded and then answered with an empty result, so the caller's checks
  // never read a value that is not there.
  SearchResult run(std::string_view query, std::uint64_t limit = 10) {
    auto result = search_with_archive(drive(), Access::owner(), query, limit, false);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : SearchResult{};
  }
  static Strings paths(const SearchResult& result) {
    Strings out;
    for (const auto& hit : result.hits) out.push_back(hit.path.str());
    return out;
  }
};

TEST_F(SearchBoxTest, RarerTermsRankHigherAndPathsBringFilesIn) {
  put("/personal/notes/one.md", "alpha is here\n");
  put("/personal/notes/two.md", "beta one\n");
  put("/personal/notes/three.md", "beta two\n");
  put("/personal/budget/plain.md", "nothing to see\n");
  const auto result = run("alpha beta");
  EXPECT_EQ(result.terms, (Strings{"alpha", "beta"}));
  // "alpha" is in one file and "beta" in two, so one.md comes first. The two beta files match
  // equally well and come out in path order, although two.md was written first.
  EXPECT_EQ(paths(result), (Strings{"/personal/notes/one.md", "/personal/notes/three.md", "/personal/notes/two.md"}));
  EXPECT_GT(result.files_searched, 2u);

  // "budget" stands only in the folder name, so the file is a hit with the term found but no lines
  // to show.
  const auto by_name = run("budget");
  ASSERT_EQ(by_name.hits.size(), 1u);
  EXPECT_EQ(by_name.hits[0].path.str(), "/personal/budget/plain.md");
  EXPECT_EQ(by_name.hits[0].terms_found, Strings{"budget"});
  EXPECT_TRUE(by_name.hits[0].lines.empty());
}

TEST_F(SearchBoxTest, SharedStemsCountTwiceAndLimitsCutTheHits) {
  put("/personal/a.md", "a ledger here\n");
  put("/personal/b.md", "the ledgers there\nledger again\n");
  put("/personal/c.md", "unrelated\n");
  const auto result = run("ledgers ledger");
  // Stems run parallel to terms and are not made unique, so both words add to the score.
  EXPECT_EQ(result.stems, (Strings{"ledger", "ledger"}));
  ASSERT_EQ(result.hits.size(), 2u);
  // Equal scores: more matching lines first.
  EXPECT_EQ(result.hits[0].path.str(), "/personal/b.md");
  // A match is named after the first term with its stem, hence "ledgers" twice although the file
  // also holds "ledger".
  EXPECT_EQ(result.hits[0].terms_found, (Strings{"ledgers", "ledgers"}));
  // A limit of 0 is raised to one hit.
  EXPECT_EQ(paths(run("ledgers", 0)), Strings{"/personal/b.md"});
  EXPECT_TRUE(run("the of").hits.empty());
}

TEST_F(SearchBoxTest, KeepsTheThreeBestLinesInLineOrderAsSnippets) {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += i == 4 || i == 8 ? "gamma and delta together\n" : "only gamma here\n";
  text += std::string(500, 'x') + " gamma " + std::string(500, 'y') + "\n";
  put("/personal/lines.md", text);
  const auto result = run("gamma delta");
  ASSERT_EQ(result.hits.size(), 1u);
  const auto& lines = result.hits[0].lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, 1u);
  EXPECT_EQ(lines[1].line, 4u);
  EXPECT_EQ(lines[2].line, 8u);

  put("/personal/long.md", std::string(500, 'x') + " epsilon " + std::string(500, 'y') + "\n");
  const auto long_line = run("epsilon");
  ASSERT_EQ(long_line.hits.size(), 1u);
  // The line is over 1000 bytes with the match in the middle, so a snippet cut from its start
  // would miss the word.
  const auto& snippet = long_line.hits[0].lines.at(0).text;
  EXPECT_NE(snippet.find("epsilon"), std::string::npos);
  EXPECT_LT(snippet.size(), 400u);

  const auto json = to_json(long_line);
  // Keys keep the order they were added in; sorted by name, "files_searched" would come first.
  EXPECT_EQ(json.begin().key(), "terms");
  EXPECT_EQ(json["hits"][0]["path"], "/personal/long.md");
  EXPECT_EQ(json["files_searched"], long_line.files_searched);
}

}  // namespace
}  // namespace pemrik_core::tools
