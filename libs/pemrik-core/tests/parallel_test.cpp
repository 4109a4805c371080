/*
 * Tests the helpers that spread work over threads: how many threads are chosen, that each worker
 * and item runs exactly once, and which failure is answered when several items fail. The callbacks
 * run on several threads at once, so they record what happened under a mutex or in atomics, and
 * the results are read after the call returns.
 */
#include "pemrik_core/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pemrik_core::parallel {
namespace {

TEST(Parallel, ThreadsStayWithinTheirBounds) {
  const unsigned computer = std::thread::hardware_concurrency();
  EXPECT_EQ(threads(1, 1), 1u);
  EXPECT_GE(threads(2, 16), 2u);
  EXPECT_LE(threads(2, 16), 16u);
  // hardware_concurrency() may answer 0 when the number isn't known, and then there is nothing to
  // compare with.
  if (computer != 0) {
    EXPECT_EQ(threads(1, 1000), computer);
  }
  EXPECT_EQ(threads(3, 1), 3u);  // the least wins over a smaller most
}

TEST(Parallel, EveryWorkerRunsOnce) {
  for (const unsigned count : {1u, 2u, 5u}) {
    std::mutex lock;
    // A multiset keeps duplicates, so a worker number that ran twice would show up.
    std::multiset<unsigned> seen;
    std::set<std::thread::id> on;
    run(count, [&](unsigned worker) {
      std::lock_guard held(lock);
      seen.insert(worker);
      on.insert(std::this_thread::get_id());
    });
    std::multiset<unsigned> wanted;
    for (unsigned i = 0; i < count; ++i) wanted.insert(i);
    EXPECT_EQ(seen, wanted) << count;
    // One worker runs on the caller's own thread; more get threads of their own.
    EXPECT_EQ(on.contains(std::this_thread::get_id()), count == 1) << count;
  }
}

TEST(Parallel, EveryItemIsWorkedOnOnceByAWorkerBelowTheMost) {
  // No items at all, fewer items than the four workers, and far more.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
    std::vector<std::atomic<int>> done(count);
    std::atomic<unsigned> highest_worker{0};
    auto all = for_each_at_once(count, 4, [&](std::size_t index, unsigned worker, const std::atomic<bool>&) -> Status {
      ++done[index];
      unsigned seen = highest_worker;
      // Raises the highest number seen without a lock. A failed exchange loads the current value
      // into seen, so the loop goes on only while this worker's number is still higher.
      while (worker > seen && !highest_worker.compare_exchange_weak(seen, worker)) {
      }
      return {};
    });
    EXPECT_TRUE(all) << count;
    EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](const std::atomic<int>& n) { return n == 1; })) << count;
    EXPECT_LT(highest_worker, 4u);
  }
}

TEST(Parallel, TheLowestFailureIsAnsweredAndTheRestLeftUndone) {
  // Item 9 fails only once item 7 has started, so it may be seen failing first.
  std::atomic<bool> seven{false};
  auto all = for_each_at_once(1000, 4, [&](std::size_t index, unsigned, const std::atomic<bool>&) -> Status {
    if (index == 7) seven = true;
    if (index == 9)
      while (!seven) std::this_thread::yield();
    if (index == 7 || index == 9) return fail(Error::io("item " + std::to_string(index)));
    return {};
  });
  ASSERT_FALSE(all);
  // Item 7 must be answered even when item 9's failure was noticed first, so the message doesn't
  // depend on timing.
  EXPECT_EQ(all.error().message(), "item 7");
  // On one thread the items after the failure are never started.
  std::atomic<std::size_t> worked{0};
  all = for_each_at_once(10, 1, [&](std::size_t index, unsigned worker, const std::atomic<bool>&) -> Status {
    EXPECT_EQ(worker, 0u);
    ++worked;
    if (index == 3) return fail(Error::io("item 3"));
    return {};
  });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "item 3");
  // Items 0, 1 and 2 succeed and item 3 fails: four started, six never.
  EXPECT_EQ(worked, 4u);
}

}  // namespace
}  // namespace pemrik_core::parallel
