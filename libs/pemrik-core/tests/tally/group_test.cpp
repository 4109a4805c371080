/*
 * Checks how items gather in groups and how the keys of those groups are made. The first test
 * feeds items one at a time to a Buckets object, which holds the groups and the running totals,
 * then flattens its list into plain rows to compare with the expected ones. The second calls the
 * key makers directly, one for a captured piece of a line and one for a whole entry. Neither test
 * touches a drive: the items are built in memory.
 */
#include "pemrik_core/tally/group.hpp"

#include "pemrik_core/tally/expression.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::tally {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid drive path.
VPath path(std::string_view text) { return *vpath::parse(text); }

// The drive path and the modified time are the parts a case can vary, since they decide a group's
// example.
disk::WalkItem file(std::string_view drive_path, std::int64_t modified) {
  disk::WalkItem item{path(drive_path), "/nowhere", {}};
  item.metadata.modified_seconds = modified;
  return item;
}

// Items fall into the bucket of each key, labelled as first met; amounts add up; the example
// is the most recently modified file (the later one on a tie); an item without a key while a
// grouping is asked for is counted apart.
TEST(TallyGroup, BucketsOfEachKey) {
  struct Item {
    std::optional<double> amount;
    std::vector<GroupKey> keys;
    std::string file;
    std::int64_t modified;
  };
  struct Bucketed {
    std::string key, label;
    std::uint64_t count;
    std::optional<double> amount;
    std::string example;
  };
  struct Case {
    std::string what;
    std::vector<Item> items;
    bool grouped;
    std::vector<Bucketed> buckets;  // in the order met
    std::uint64_t counted, without_key;
    std::optional<double> total;
  };
  // The first two share a key but not a label, so they show that the key alone decides the bucket
  // and that a later label doesn't replace the first.
  const GroupKey ana{"ana@x.org", "Ana <ana@x.org>"}, ana_alone{"ana@x.org", "ana@x.org"}, ben{"ben", "Ben"};
  const std::vector<Case> cases = {
      {"no grouping", {{std::nullopt, {}, "/a", 1}, {std::nullopt, {}, "/b", 2}}, false, {}, 2, 0, std::nullopt},
      {"labelled as first met",
       {{std::nullopt, {ana}, "/a", 5}, {std::nullopt, {ana_alone}, "/b", 3}, {std::nullopt, {ben}, "/c", 1}},
       true,
       {{"ana@x.org", "Ana <ana@x.org>", 2, std::nullopt, "/a"}, {"ben", "Ben", 1, std::nullopt, "/c"}},
       3, 0, std::nullopt},
      {"later file on a tie", {{std::nullopt, {ben}, "/a", 5}, {std::nullopt, {ben}, "/b", 5}}, true,
       {{"ben", "Ben", 2, std::nullopt, "/b"}}, 2, 0, std::nullopt},
      {"amounts and an item in two groups",
       {{2.5, {ana, ben}, "/a", 1}, {std::nullopt, {ben}, "/b", 0}, {1.0, {}, "/c", 0}},
       true,
       {{"ana@x.org", "Ana <ana@x.org>", 1, 2.5, "/a"}, {"ben", "Ben", 2, 2.5, "/a"}},
       3, 1, 3.5},
  };
  for (const auto& c : cases) {
    Buckets buckets;
    // In the last case the 2.5 goes to both Ana and Ben but enters the total once: 2.5 + 1.0 from
    // the item without a key gives 3.5.
    for (const auto& item : c.items) buckets.add(item.amount, item.keys, c.grouped, file(item.file, item.modified));
    std::vector<Bucketed> got;
    for (const auto& [key, bucket] : buckets.list)
      got.push_back({key, bucket.label, bucket.count,
                     bucket.has_amount ? std::optional<double>(bucket.amount) : std::nullopt,
                     bucket.example ? bucket.example->str() : ""});
    // Stops here on a wrong size, as the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.buckets.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.buckets[i].key) << c.what;
      EXPECT_EQ(got[i].label, c.buckets[i].label) << c.what;
      EXPECT_EQ(got[i].count, c.buckets[i].count) << c.what;
      EXPECT_EQ(got[i].amount, c.buckets[i].amount) << c.what;
      EXPECT_EQ(got[i].example, c.buckets[i].example) << c.what;
    }
    EXPECT_EQ(buckets.counted, c.counted) << c.what;
    EXPECT_EQ(buckets.without_key, c.without_key) << c.what;
    EXPECT_EQ(buckets.has_total ? std::optional<double>(buckets.total) : std::nullopt, c.total) << c.what;
  }
}

// A capture trimmed of white space, "*" and "_" and keyed as a sender is; an entry keyed by
// its file and labelled by its day and text.
TEST(TallyGroup, CapturesAndEntries) {
  // The capture runs from the dash up to a middle dot or an opening bracket. In the second line it
  // holds just spaces and underscores, so nothing is left after trimming and no key is given.
  const auto pattern = Expression::compile("\u2014 ([^\u00B7(]+)", true, true);
  ASSERT_TRUE(pattern);
  const std::vector<std::pair<std::string, std::vector<GroupKey>>> captures = {
      {"- played Song \u2014 *Artist* \u00B7 3 min", {{"artist", "Artist"}}},
      {"- played \u2014  __ \u00B7", {}},
      {"- nothing here", {}},
      {"\u2014 Me <ME@x.org>", {{"me@x.org", "Me <ME@x.org>"}}},
  };
  for (const auto& [line, keys] : captures) EXPECT_EQ(match_key(*pattern, line, nullptr), keys) << line;

  const search::When dated{std::chrono::local_days{std::chrono::year{2024} / 3 / 4}, false};
  // The literal is split after \x1f because a hex escape takes in every hex digit that follows,
  // and both "2" and "a" are such digits. The repeated dashes and outer spaces are dropped from
  // the text.
  EXPECT_EQ(entry_key("/a.md", dated, "  - - a visit "), (GroupKey{"/a.md\x1f" "2024-03-04 a visit", "2024-03-04 a visit"}));
  EXPECT_EQ(entry_key("/a.md", search::When{}, "- a visit"), (GroupKey{"/a.md\x1f" "a visit", "a visit"}));
}

}  // namespace
}  // namespace pemrik_core::tally
