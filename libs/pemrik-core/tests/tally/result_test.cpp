#include "pemrik_core/tally/result.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::tally {
namespace {

VPath path(std::string_view text) { return *vpath::parse(text); }

// Buckets of (key, label, count, amount or none), in the order met.
Buckets buckets_of(const std::vector<std::tuple<std::string, std::string, std::uint64_t, std::optional<double>>>& rows) {
  Buckets buckets;
  for (const auto& [key, label, count, amount] : rows) {
    Bucket bucket;
    bucket.label = label;
    bucket.count = count;
    bucket.amount = amount.value_or(0);
    bucket.has_amount = amount.has_value();
    buckets.index.emplace(key, buckets.list.size());
    buckets.list.emplace_back(key, std::move(bucket));
    buckets.counted += count;
    if (amount) {
      buckets.total += *amount;
      buckets.has_total = true;
    }
  }
  return buckets;
}

// Dates keep the most recent in date order; other groups the largest first (by amount when
// summed, then count, then label in byte order); the limit is kept within 1 to 500; amounts
// and the total are rounded to cents.
TEST(TallyResult, GroupsInResultOrder) {
  struct Case {
    std::string what;
    std::vector<std::tuple<std::string, std::string, std::uint64_t, std::optional<double>>> rows;
    bool by_date, by_amount;
    std::uint64_t limit;
    std::vector<std::string> labels;
    std::optional<double> total;
  };
  const std::vector<Case> cases = {
      {"most recent months", {{"2024-03", "2024-03", 1, {}}, {"2023-12", "2023-12", 9, {}}, {"2024-01", "2024-01", 2, {}}},
       true, false, 2, {"2024-01", "2024-03"}, std::nullopt},
      {"largest first, then label", {{"ana", "ana", 4, {}}, {"bob", "Bob", 4, {}}, {"cy", "Cy", 7, {}}}, false, false, 25,
       {"Cy", "Bob", "ana"}, std::nullopt},
      {"by amount", {{"a", "A", 9, 120.0}, {"b", "B", 2, 500.0}, {"c", "C", 5, {}}}, false, true, 25, {"B", "A", "C"},
       620.0},
      {"limit 0 keeps one", {{"a", "A", 1, {}}, {"b", "B", 2, {}}}, false, false, 0, {"B"}, std::nullopt},
      {"cents", {{"a", "A", 1, 0.125}, {"b", "B", 1, 1.234}}, false, true, 25, {"B", "A"}, 1.36},
  };
  for (const auto& c : cases) {
    TallyResult result;
    result.by_date = c.by_date;
    render_groups(result, buckets_of(c.rows), c.limit, c.by_amount);
    std::vector<std::string> labels;
    for (const auto& group : result.groups) labels.push_back(group.label);
    EXPECT_EQ(labels, c.labels) << c.what;
    EXPECT_EQ(result.distinct, c.rows.size()) << c.what;
    EXPECT_EQ(result.total, c.total) << c.what;
  }
  TallyResult cents;
  render_groups(cents, buckets_of({{"a", "A", 1, 0.125}}), 25, true);
  EXPECT_EQ(cents.groups[0].amount, 0.13);  // half away from zero
  TallyResult many;
  std::vector<std::tuple<std::string, std::string, std::uint64_t, std::optional<double>>> rows;
  for (int i = 0; i < 600; ++i) rows.emplace_back(std::to_string(i), std::to_string(i), 1, std::nullopt);
  render_groups(many, buckets_of(rows), 1000, false);
  EXPECT_EQ(many.groups.size(), 500u);
}

using TallyPlaces = pemrik_core::testing::DriveTest;

// The live mounts below the counted folder, and the one holding it, are not counted in full;
// the list is sorted without repeats.
TEST_F(TallyPlaces, LiveMountsAreNotCountedInFull) {
  pemrik_core::testing::LiveMountGuard mail(path("/personal/mail"));
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/personal", {"/personal/mail"}},
      {"/personal/mail", {"/personal/mail"}},
      {"/personal/mail/inbox", {"/personal/mail"}},
      {"/work", {}},
  };
  for (const auto& [folder, places] : cases) {
    auto live = live_places(drive(), Access::owner(), path(folder), false);
    const auto twice = live;
    live.insert(live.end(), twice.begin(), twice.end());
    std::vector<std::string> shown;
    for (const auto& place : not_in_full(drive(), Access::owner(), path(folder), false, live, 0))
      shown.push_back(place.str());
    EXPECT_EQ(shown, places) << folder;
  }
}

}  // namespace
}  // namespace pemrik_core::tally
