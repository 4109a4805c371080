/*
 * Exercises the live layer with in-memory sources that count their calls, so a cache hit shows as
 * a counter that stays still. Cached reads, listings and searches expire by an injected clock, and
 * calls that reach a source through the library leave timing rows that can be saved to the drive
 * and merged. Mount lookup turns a drive path into a source and the names below it. Cache, clock,
 * provider and link mounts are process-wide, so the fixture resets them around its tests.
 */
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/live/terms.hpp"
#include "pemrik_core/live/timings.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace pemrik_core::live {
namespace {

using namespace std::chrono_literals;
using pemrik_core::testing::MemorySource;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// A clock that only moves when told to.
class LiveTest : public pemrik_core::testing::DriveTest {
protected:
  // The cache is emptied before the clock is replaced, so no entry stamped by another clock is
  // judged by this one.
  void SetUp() override {
    DriveTest::SetUp();
    clear_cache();
    set_clock([this] { return start_ + offset_.load(); });
  }
  // The clock lambda captures this fixture, so it must be uninstalled before the fixture is
  // destroyed. Provider and link mounts would otherwise reach the next test.
  void TearDown() override {
    set_clock(nullptr);
    clear_cache();
    install_global(nullptr);
    set_link_mounts(nullptr);
  }
  void advance(std::chrono::nanoseconds by) { offset_ = offset_.load() + by; }

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::nanoseconds> offset_{0ns};
};

std::optional<Timing> row_of(const std::vector<Timing>& rows, std::string_view source, std::string_view op) {
  for (const auto& row : rows)
    if (row.source == source && row.op == op) return row;
  return std::nullopt;
}

// An entry aged kDocumentLife - 1ns is still served; at exactly kDocumentLife it is read again.
// That makes two good reads. The failing path then reaches the source on both tries, giving four
// calls and two failures.
TEST_F(LiveTest, ReadsAreCachedWithinTheirLifeAndFailuresNever) {
  MemorySource source("reads-source");
  source.put({"a.md"}, "text of a.md");
  source.failing = {{"bad"}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_cached(source, {"a.md"})->text, "text of a.md");
  EXPECT_EQ(source.reads, 1);
  advance(kDocumentLife - 1ns);
  EXPECT_TRUE(read_cached(source, {"a.md"}));
  EXPECT_EQ(source.reads, 1);
  advance(1ns);
  EXPECT_TRUE(read_cached(source, {"a.md"}));
  EXPECT_EQ(source.reads, 2);

  for (int i = 0; i < 2; ++i) EXPECT_EQ(read_cached(source, {"bad"}).error().message(), "the service did not answer");
  EXPECT_EQ(source.reads, 4);
  const auto row = row_of(timings(), "reads-source", "read");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->calls, 4u);  // cache hits are not calls
  EXPECT_EQ(row->failures, 2u);
}

TEST_F(LiveTest, ListingsAndSearchesKeepTheirOwnLives) {
  MemorySource cached("lists-source");
  cached.put({"a.md"}, "budget");
  cached.put({"b.md"}, "budget");
  MemorySource uncached("uncached-lists");
  uncached.lists_cached = false;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(list_cached(cached, {}));
    EXPECT_TRUE(list_cached(uncached, {}));
  }
  EXPECT_EQ(cached.lists, 1);
  EXPECT_EQ(uncached.lists, 2);
  advance(kListingLife);
  EXPECT_TRUE(list_cached(cached, {}));
  EXPECT_EQ(cached.lists, 2);

  // Both queries have the same word and the same limit of 2 and differ only in form, so they need
  // separate cache entries. Two matching documents reach the limit and set at_limit.
  const LiveQuery budget{Terms{Terms::Form::All, {"budget"}}, {}, 2};
  const LiveQuery other{Terms{Terms::Form::Any, {"budget"}}, {}, 2};
  EXPECT_TRUE(search_cached(cached, budget)->at_limit);
  EXPECT_TRUE(search_cached(cached, budget));
  EXPECT_TRUE(search_cached(cached, other));
  EXPECT_EQ(cached.searches, 2);
  advance(kSearchLife);
  EXPECT_TRUE(search_cached(cached, budget));
  EXPECT_EQ(cached.searches, 3);
  // A source without pattern search answers absent and nothing is counted.
  EXPECT_FALSE(search_pattern_cached(cached, PatternQuery{"x", false, {}, {}, 5}));
}

// The flag means that the hits reached the limit, not that something was left out: three documents
// set it with limit 3 but not with 4.
TEST_F(LiveTest, DefaultSearchSetsTheLimitFlagAtTheLimit) {
  MemorySource source("limit-source");
  for (const char* name : {"a.md", "b.md", "c.md"}) source.put({name}, "line");
  EXPECT_TRUE(source.search_found(LiveQuery{{}, {}, 3})->at_limit);
  EXPECT_FALSE(source.search_found(LiveQuery{{}, {}, 4})->at_limit);
}

TEST_F(LiveTest, ANewSourceNeverInheritsAnswers) {
  // Sources made one after another may reuse one address; each starts with no answers.
  for (int i = 0; i < 5; ++i) {
    // The source is destroyed at the end of each pass and its name repeats, so neither address nor
    // name can tell the sources apart in the cache.
    auto source = std::make_unique<MemorySource>("same-name");
    source->put({"a.md"}, "text of a.md");
    EXPECT_TRUE(read_cached(*source, {"a.md"}));
    EXPECT_EQ(source->reads, 1) << i;
  }
}

TEST_F(LiveTest, CacheBoundsDropTooLargeValuesAndOldestEntries) {
  // Builds a document with the given estimated size: 256 bytes are charged besides the text, so
  // doc_of(300) holds 44 letters. A size below 256 would wrap around in std::size_t.
  auto doc_of = [](std::size_t size) { return Cached(LiveDoc{std::string(size - 256, 'x'), {}, {}, {}, {}, {}}); };
  cache_put("too large", 1h, doc_of(kLargestValue + 1));
  EXPECT_FALSE(cache_get("too large"));
  EXPECT_EQ(cache_bytes(), 0u);

  // Four values of 16 MiB fill the cache exactly; a fifth removes the first stored.
  for (int i = 0; i < 4; ++i) {
    cache_put("big" + std::to_string(i), 1h, doc_of(kLargestValue));
    // Gives each value its own storage time, so that big0 is clearly the oldest.
    advance(1ns);
  }
  EXPECT_EQ(cache_bytes(), kCacheBytes);
  EXPECT_TRUE(cache_get("big0"));  // reading does not make it younger
  cache_put("small", 1h, doc_of(300));
  EXPECT_FALSE(cache_get("big0"));
  EXPECT_TRUE(cache_get("big1"));
  EXPECT_EQ(cache_bytes(), 3 * kLargestValue + 300);

  EXPECT_EQ(estimated_size(Cached(std::vector<LiveEntry>{LiveEntry::file("abc")})), 51u);
  EXPECT_EQ(estimated_size(Cached(LiveFound{{LiveHit{{"a"}, "12345"}, LiveHit{{"b"}, std::nullopt}}, false})), 133u);
}

// The root has no parent to look in and answers with a default entry. Other names match without
// case and come back in the listing's spelling.
TEST_F(LiveTest, DefaultStatFindsTheEntryInItsParentListing) {
  MemorySource source("stat-source");
  source.put({"Notes.md"}, "hello");
  source.folders = {{"Sub"}};
  EXPECT_EQ(*source.stat({}), LiveEntry{});
  EXPECT_EQ(source.stat({"notes.MD"})->name, "Notes.md");
  EXPECT_EQ(source.stat({"Sub"})->is_file, false);
  auto missing = stat_live(source, {"missing.md"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error(error::NotFound{"missing.md"}));
  EXPECT_EQ(stat_live(source, {"deeper", "x"}).error(), Error(error::NotFound{"deeper"}));
  // Only the two stat_live calls are recorded; direct calls to source.stat bypass the timings.
  EXPECT_EQ(row_of(timings(), "stat-source", "stat")->calls, 2u);
}

TEST(LiveTerms, PatternsBecomeWordsOnlyWhenTheyCan) {
  using F = Terms::Form;
  struct Case {
    std::string pattern;
    bool regex;
    std::optional<Terms> expected;
  };
  // A plain pattern is trimmed and kept as one phrase. In a regex, an escaped dot is literal and
  // alternatives become Any, while an open dot, a digit class or a trailing backslash gives no
  // terms. One-letter words are dropped: a|bb keeps bb, and a single word left makes the form All.
  const std::vector<Case> cases = {
      {"budget", false, Terms{F::All, {"budget"}}},
      {"  annual budget ", false, Terms{F::All, {"annual budget"}}},
      {"a", false, std::nullopt},
      {"(?i)budget|invoice", true, Terms{F::Any, {"budget", "invoice"}}},
      {"invoice\\.pdf", true, Terms{F::All, {"invoice.pdf"}}},
      {"inv.ice", true, std::nullopt},
      {"\\bbudget\\b", true, Terms{F::All, {"budget"}}},
      {"a|bb", true, Terms{F::All, {"bb"}}},
      {"(?:tax|rent)", true, Terms{F::Any, {"tax", "rent"}}},
      {"\\d+", true, std::nullopt},
      {"budget\\", true, std::nullopt},
      {"\u4e2d\u6587", true, Terms{F::All, {"\u4e2d\u6587"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(terms_for(c.pattern, c.regex), c.expected) << c.pattern;
}

TEST_F(LiveTest, TimingsAreMedianAndPercentileOfTheLastCalls) {
  // With an even count the upper middle value is the median: 10 and 30 give 30, and so do 10, 20,
  // 30 and 40.
  record("two-calls", Op::list, 10ms, true);
  record("two-calls", Op::list, 30ms, true);
  for (auto ms : {10ms, 20ms, 30ms, 40ms}) record("four-calls", Op::read, ms, true);
  // Ten calls of 1000 ms come before fifty of 1 ms. The call and failure counts cover all sixty,
  // while the percentile sees the latest fifty and comes to 1 ms.
  for (int i = 0; i < 60; ++i) record("many-calls", Op::search, std::chrono::milliseconds(i < 10 ? 1000 : 1), false);
  const auto rows = timings();
  EXPECT_EQ(row_of(rows, "two-calls", "list")->median_ms, 30u);
  EXPECT_EQ(row_of(rows, "four-calls", "read")->median_ms, 30u);
  EXPECT_EQ(row_of(rows, "four-calls", "read")->p95_ms, 40u);
  // Only the last 50 durations count: the ten slow first calls are gone.
  const auto many = *row_of(rows, "many-calls", "search");
  EXPECT_EQ(many.calls, 60u);
  EXPECT_EQ(many.failures, 60u);
  EXPECT_EQ(many.p95_ms, 1u);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].median_ms, rows[i].median_ms);
}

TEST_F(LiveTest, SavedTimingsMergeWhatEveryProcessWrote) {
  const auto file = timings_file(root());
  write_file(file, R"([{"source":"older process","op":"read","calls":7,"failures":1,"median_ms":5,"p95_ms":9}])");
  // Two processes save at once, each with its own source.
  ASSERT_TRUE(pemrik_core::testing::in_processes(2, [&](int i) {
    MemorySource source("process " + std::to_string(i));
    // Process i reads i + 1 documents, hence 1 and 2 calls below. Different names keep the cache
    // from absorbing the second read.
    for (int n = 0; n <= i; ++n) (void)read_cached(source, {"doc" + std::to_string(n)});
    return save_timings(drive()).has_value();
  }));
  const auto rows = saved_timings(drive());
  EXPECT_EQ(row_of(rows, "older process", "read")->calls, 7u);
  EXPECT_EQ(row_of(rows, "process 0", "read")->calls, 1u);
  EXPECT_EQ(row_of(rows, "process 1", "read")->calls, 2u);
  // Rows are kept by source then op, two-space indented, one key per line.
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\n    \"source\": \"older process\",\n    \"op\": \"read\",\n"), std::string::npos) << text;
  EXPECT_LT(text.find("older process"), text.find("process 0"));

  // This row lacks p95_ms, and the file then reads as no rows, not as a row with a zero.
  write_file(file, R"([{"source":"x","op":"read","calls":1,"failures":0,"median_ms":1}])");
  EXPECT_TRUE(saved_timings(drive()).empty());
}

// A provider that counts how often it is asked.
struct CountingProvider : MountProvider {
  std::vector<Mount> mounts(const Drive&) const override {
    ++calls;
    return list;
  }
  std::vector<Mount> list;
  mutable std::atomic<int> calls{0};
};

VPath path_of(std::string_view text) { return *vpath::parse(text); }

TEST_F(LiveTest, DeepestMountHoldsAPathWhateverItsCase) {
  auto provider = std::make_shared<CountingProvider>();
  auto outer = std::make_shared<MemorySource>("outer");
  auto inner = std::make_shared<MemorySource>("inner");
  // The shallower mount is given first, so finding the inner one at the front shows that mounts
  // are ordered by depth, not as the provider lists them.
  provider->list = {Mount{path_of("/personal/local/Projects"), outer},
                    Mount{path_of("/personal/local/Projects/Sub"), inner}};
  install_global(provider);

  EXPECT_EQ(mounts(drive()).front().source, inner);
  EXPECT_EQ(mount_of(drive(), path_of("/personal/local/Projects/Sub/a.md"))->first.source, inner);
  const auto found = mount_of(drive(), path_of("/Personal/LOCAL/projects/a.md"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.source, outer);
  EXPECT_EQ(found->second, Names{"a.md"});
  EXPECT_FALSE(mount_of(drive(), path_of("/personal/other")));

  // A mount at the folder itself is not below it, so the count falls from 2 to 1 to 0 on the way
  // down.
  EXPECT_EQ(mounts_below(drive(), path_of("/personal")).size(), 2u);
  EXPECT_EQ(mounts_below(drive(), path_of("/personal/local/Projects")).size(), 1u);
  EXPECT_TRUE(mounts_below(drive(), path_of("/personal/local/Projects/Sub")).empty());

  const auto resolved = live_path(drive(), path_of("/personal/local/projects/A.md"));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->path.str(), "/personal/local/Projects/A.md");

  // The provider is asked again only once the settings are saved.
  const int asked = provider->calls;
  (void)mounts(drive());
  EXPECT_EQ(provider->calls, asked);
  // File times don't follow the fixture's clock, so real time has to pass if the next save is to
  // carry a later one.
  std::this_thread::sleep_for(10ms);
  // The edit changes nothing; saving alone is enough for the provider to be asked again.
  edit([](config::Config&) {});
  (void)mounts(drive());
  EXPECT_EQ(provider->calls, asked + 1);
}

TEST_F(LiveTest, WithoutAProviderTheLinksAreMounted) {
  auto source = std::make_shared<MemorySource>("link");
  set_link_mounts([source](const Drive&, const config::Config&) {
    return std::vector<Mount>{Mount{path_of("/persona/linked"), source}};
  });
  const auto list = mounts(drive());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source, source);
  // An installed provider replaces the links altogether: its empty list gives no mounts and does
  // not fall back to them.
  install_global(std::make_shared<CountingProvider>());
  EXPECT_TRUE(mounts(drive()).empty());
}

}  // namespace
}  // namespace pemrik_core::live
