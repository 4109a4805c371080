/*
 * Checks the two ways live work is run: block_on, which runs one operation and turns its
 * exceptions and time-outs into failures, and in_order, which works on many inputs at once but
 * hands over the results in input order. Both share state that belongs to the whole process,
 * namely the operation limit and a pool started on first use. Tests that change the limit must put
 * it back, and the last test only means something if nothing live ran before it.
 */
#include "pemrik_sync/live/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace pemrik_sync::live {
namespace {

using Outcome = pemrik_core::Result<int>;

// The value, or -1 for a failure.
int value_of(const Outcome& outcome) { return outcome ? *outcome : -1; }

// The threads of this process named "pemrik-live".
int live_threads() {
  int count = 0;
  // Linux keeps one folder here for each thread of the process, with the thread's name in comm. A
  // thread that ends before its file is opened leaves the name empty and isn't counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "pemrik-live") ++count;
  }
  return count;
}

TEST(LiveRuntime, ThrowingTaskFailsOnlyItsCaller) {
  const Outcome thrown = block_on("Notion", [](std::stop_token) -> Outcome { throw std::runtime_error("bad page"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message(), "Notion failed unexpectedly: bad page");

  Outcome after;
  // Runs on a new thread, so the exception above must not have harmed the runtime for other
  // callers. The join comes before after is read.
  std::thread([&] { after = block_on("Notion", [](std::stop_token) -> Outcome { return 7; }); }).join();
  EXPECT_EQ(value_of(after), 7);
  // A sync-library result carries the same sentence.
  const Result<int> sync = block_on("Slack", [](std::stop_token) -> Result<int> { throw 42; });
  EXPECT_EQ(sync.error().message(), "Slack failed unexpectedly: an unknown failure");
}

TEST(LiveRuntime, RefusesAnOperationInsideAnother) {
  // The inner call is refused at run time and its task never gives the 1; the refusal reaches the
  // outer caller as an ordinary failure.
  const Outcome outer = block_on("Notion", [](std::stop_token) -> Outcome {
    return block_on("Notion", [](std::stop_token) -> Outcome { return 1; });
  });
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().message(), "Notion failed unexpectedly: a live operation was started inside another");
  // The refusal left nothing behind on this thread.
  EXPECT_EQ(value_of(block_on("Notion", [](std::stop_token) -> Outcome { return 2; })), 2);
}

TEST(LiveRuntime, AnOperationPastItsLimitTookTooLong) {
  // Short enough for the test to wait out. The tasks below end only when asked to stop, so each of
  // them is sure to pass this limit.
  set_operation_limit(std::chrono::milliseconds(50));
  const Outcome slow = block_on("Slack", [](std::stop_token stop) -> Outcome {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The task's own message is replaced: once the limit has passed, a failure is reported as
    // taking too long.
    return pemrik_core::fail(pemrik_core::error::Live{"couldn't reach Slack: stopped"});
  });
  // A success that comes late is still a success.
  const Outcome late = block_on("Slack", [](std::stop_token stop) -> Outcome {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 3;
  });
  // The limit holds for the whole process, so it is restored before the first assertion that could
  // leave the test early.
  set_operation_limit(kOperationLimit);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "Slack took too long to answer \u2014 try again");
  EXPECT_EQ(value_of(late), 3);
}

TEST(LiveRuntime, FanOutKeepsInputOrderAndItsWidth) {
  std::atomic<int> running = 0, widest = 0;
  std::vector<int> inputs;
  for (int i = 0; i < 24; ++i) inputs.push_back(i);
  std::vector<int> taken;
  in_order<int, int>(
      inputs, 4,
      [&](const int& value) {
        const int now = ++running;
        // Raises widest to the highest count seen. A failed exchange reloads seen, so the loop
        // ends once this thread has stored its count or another has stored one at least as high.
        int seen = widest.load();
        while (now > seen && !widest.compare_exchange_weak(seen, now)) {
        }
        // Later inputs finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(24 - value));
        --running;
        return value * 10;
      },
      [&](int&& result) {
        // The vector has no lock, so the calls that take results must not overlap.
        taken.push_back(result);
        return true;
      });
  ASSERT_EQ(taken.size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i * 10);
  EXPECT_LE(widest.load(), 4);
  // At least two ran at once; a plain loop would meet the upper bound too.
  EXPECT_GE(widest.load(), 2);
}

TEST(LiveRuntime, FanOutStopsEarlyAndRaisesFailuresInOrder) {
  std::atomic<int> started = 0;
  std::vector<int> inputs(50, 1);
  int taken = 0;
  in_order<int, int>(
      inputs, 2,
      [&](const int& v) {
        ++started;
        return v;
      },
      [&](int&&) { return ++taken < 3; });
  EXPECT_EQ(taken, 3);
  // The third result returns false and ends the run. With a width of 2 only a few inputs can be
  // under way by then, so at most 6 of the 50 may have started.
  EXPECT_LE(started.load(), 6);

  std::vector<int> seen;
  const auto fan_out = [&] {
    in_order<int, int>(
        {0, 1, 2, 3}, 4,
        [](const int& v) {
          // With a width of 4 all the inputs can run together, yet the failure is raised in the
          // place of input 2: the results 0 and 1 are delivered first, and 3 never is, even if it
          // finished earlier.
          if (v == 2) throw std::runtime_error("third");
          return v;
        },
        [&](int&& v) {
          seen.push_back(v);
          return true;
        });
  };
  EXPECT_THROW(fan_out(), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST(LiveRuntime, EightThreadsRacingTheFirstCallStartThePoolOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> ready = 0;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++ready;
      // Holds every thread until all eight are here, so that their first calls come as close
      // together as possible.
      while (ready.load() < 8) {
      }
      in_order<int, int>(
          {1, 2}, 2, [](const int& v) { return v; }, [](int&&) { return true; });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pools_started(), 1u);
}

// CTest runs each test in a process of its own: reading nothing live starts nothing.
TEST(LiveIdle, NothingStartsUntilTheFirstLiveOperation) {
  // Run together with the other tests in one process, the pool would already exist and the counts
  // below would say nothing.
  if (pools_started() != 0 || live_threads() != 0) GTEST_SKIP() << "an earlier test of this process read live";
  EXPECT_EQ(live_threads(), 0);
  EXPECT_EQ(value_of(block_on("Notion", [](std::stop_token) -> Outcome { return 1; })), 1);
  in_order<int, int>(
      {1}, 1, [](const int& v) { return v; }, [](int&&) { return true; });
  EXPECT_EQ(pools_started(), 1u);
  // The pool starts at its full size, even for a single input with a width of 1.
  EXPECT_EQ(live_threads(), 11);  // ten for the fan-outs, one watching the time limits
}

}  // namespace
}  // namespace pemrik_sync::live
