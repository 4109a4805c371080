/*
 * Ranks first reads built by hand, without a drive, and checks the order, the number matched and
 * how many picks are kept. Each case gives its passages as short rows, which are laid out file by
 * file as the ranking expects them, while the totals over all passages stay fixed; scores
 * therefore differ only by key counts, length and whose words they are. The statistics behind the
 * scores are checked on their own at the end.
 */
#include "pemrik_core/recall/ranking.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pemrik_core::recall {
namespace {

VPath path(std::string_view text) { return *vpath::parse(text); }

// A first read of two files of the keys "boat" and "harbour", its passages given as (file,
// index, line, day of March 2024 or 0, own, counts of the two keys, length).
struct Held {
  std::size_t file, index;
  std::uint64_t line;
  unsigned day;
  bool own;
  std::uint64_t boat, harbour, length;
};

FirstRead first_read(const std::vector<Held>& passages) {
  FirstRead read;
  // The first file's path sorts after the second's, so an order by file index can't pass for an
  // order by path.
  for (const char* name : {"/b/two.md", "/a/one.md"}) {
    KeptFile kept;
    kept.file.path = path(name);
    read.files.push_back(std::move(kept));
  }
  for (std::size_t f = 0; f < read.files.size(); ++f) {
    // A file's passages lie together in `held`, from `first` on for `count` entries, and
    // `key_counts` has two numbers for each of them in the same order. Rows are therefore gathered
    // file by file, whatever order they were given in.
    read.files[f].first = read.held.size();
    for (const auto& p : passages) {
      if (p.file != f) continue;
      KeyPassage held;
      held.index = p.index;
      held.line = p.line;
      held.length = p.length;
      held.own = p.own;
      if (p.day != 0)
        held.date = PassageDate{std::chrono::local_days{std::chrono::year{2024} / 3 / p.day}, {}, false};
      read.held.push_back(held);
      read.key_counts.insert(read.key_counts.end(), {p.boat, p.harbour});
      ++read.files[f].count;
    }
  }
  // These totals don't follow from the rows: the average length is 400 / 40 = 10, and "boat", in 2
  // passages, weighs more than "harbour", in 5 (about 2.80 against 2.01).
  read.passages = 40;
  read.total_length = 400;
  read.df = {2, 5};
  return read;
}

// Scores rank best first, ties by date (dated first, later first), then path, then line; only
// positive scores match; at most `limit` × 5 are kept.
TEST(RecallRanking, BestFirstWithinTheLimit) {
  const Question question = analyse("boat harbour");
  // The counts in the rows are given in this key order.
  ASSERT_EQ(question.keys, (std::vector<std::string>{"boat", "harbour"}));
  struct Case {
    std::string what;
    std::vector<Held> passages;
    std::uint64_t limit;
    std::vector<std::pair<std::size_t, std::size_t>> picks;  // (file, passage) in rank order
    std::uint64_t matched;
  };
  // Picks name a passage by its index in the file, not by its place in the row list. In "own
  // words" the owner's passage wins with the commoner key; in "limit 0 counts" nothing is picked,
  // yet both are matched.
  const std::vector<Case> cases = {
      {"rarer key first", {{0, 0, 1, 0, false, 0, 1, 10}, {0, 1, 5, 0, false, 1, 0, 10}}, 10, {{0, 1}, {0, 0}}, 2},
      {"own words", {{0, 0, 1, 0, false, 1, 0, 10}, {0, 1, 5, 0, true, 0, 1, 10}}, 10, {{0, 1}, {0, 0}}, 2},
      {"shorter first", {{0, 0, 1, 0, false, 0, 1, 30}, {0, 1, 5, 0, false, 0, 1, 5}}, 10, {{0, 1}, {0, 0}}, 2},
      {"dated, later first",
       {{0, 0, 1, 0, false, 0, 1, 10}, {0, 1, 5, 3, false, 0, 1, 10}, {0, 2, 9, 8, false, 0, 1, 10}},
       10,
       {{0, 2}, {0, 1}, {0, 0}},
       3},
      {"then path and line",
       {{0, 0, 7, 0, false, 0, 1, 10}, {1, 3, 9, 0, false, 0, 1, 10}, {1, 2, 4, 0, false, 0, 1, 10}},
       10,
       {{1, 2}, {1, 3}, {0, 0}},
       3},
      {"no key, no match", {{0, 0, 1, 0, false, 0, 0, 10}, {0, 1, 5, 0, false, 0, 1, 10}}, 10, {{0, 1}}, 1},
      {"limit 0 counts", {{0, 0, 1, 0, false, 0, 1, 10}, {1, 1, 5, 0, false, 1, 0, 10}}, 0, {}, 2},
  };
  for (const auto& c : cases) {
    // Ranking empties the read's passages and counts, as checked below, so each case needs a read
    // of its own.
    FirstRead read = first_read(c.passages);
    RecallOptions options;
    options.limit = c.limit;
    const Ranking ranking = rank(read, question, options);
    std::vector<std::pair<std::size_t, std::size_t>> picks;
    for (const auto& pick : ranking.picks) picks.emplace_back(pick.file, pick.passage);
    EXPECT_EQ(picks, c.picks) << c.what;
    EXPECT_EQ(ranking.matched, c.matched) << c.what;
    EXPECT_TRUE(read.held.empty() && read.key_counts.empty()) << c.what;
  }
  // With a limit of 1, five candidates are kept of twelve.
  std::vector<Held> many;
  // Lengths grow from 10 to 21, so the shortest five, 0 to 4, must win, taken in turn from both
  // files.
  for (std::size_t i = 0; i < 12; ++i) many.push_back({i % 2, i, i + 1, 0, false, 0, 1, 10 + i});
  FirstRead read = first_read(many);
  RecallOptions one;
  one.limit = 1;
  const Ranking ranking = rank(read, question, one);
  ASSERT_EQ(ranking.picks.size(), 5u);
  EXPECT_EQ(ranking.matched, 12u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ranking.picks[i].passage, i);
}

TEST(RecallRanking, StatisticsOfAllPassages) {
  FirstRead read;
  read.passages = 4;
  // 2 tokens in 4 passages would average 0.5, which is raised to 1.
  read.total_length = 2;
  read.df = {4, 1};
  const Statistics statistics = statistics_of(read);
  EXPECT_EQ(statistics.average_length, 1.0);  // at least one token
  ASSERT_EQ(statistics.idf.size(), 2u);
  // The weight is ln((n - df + 0.5) / (df + 0.5) + 1). The added 1 keeps it above zero even for a
  // key in all 4 passages, here about 0.105.
  EXPECT_DOUBLE_EQ(statistics.idf[0], std::log(0.5 / 4.5 + 1.0));
  EXPECT_DOUBLE_EQ(statistics.idf[1], std::log(3.5 / 1.5 + 1.0));
  EXPECT_EQ(statistics_of(FirstRead{}).average_length, 1.0);
}

}  // namespace
}  // namespace pemrik_core::recall
