/*
 * Checks by the clock that waiting on a job ends soon after a stop flag goes up, and that a job's
 * result or exception comes out through `get`.
 */
#include "pemrik_ask/pool.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pemrik_ask::pool {
namespace {

using namespace std::chrono;

TEST(Pool, AStopIsSeenWithinAWakeAndAFinishedJobWins) {
  std::atomic<bool> stop{true};
  auto started = steady_clock::now();
  cancelled(stop);
  EXPECT_LT(steady_clock::now() - started, milliseconds(5));

  stop = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop = true;
  });
  // The job takes no references to the test's locals, since it's still asleep when the wait gives
  // up.
  auto slow = run([] {
    std::this_thread::sleep_for(milliseconds(600));
    return 1;
  });
  started = steady_clock::now();
  EXPECT_FALSE(finished_before_stop(slow, stop));
  const auto waited = steady_clock::now() - started;
  setter.join();
  EXPECT_GE(waited, milliseconds(100));
  EXPECT_LT(waited, milliseconds(100 + 40 + 110));  // one wake, and a loaded machine's scheduling

  std::atomic<bool> never{false};
  auto quick = run([] { return 7; });
  EXPECT_TRUE(finished_before_stop(quick, never));
  EXPECT_EQ(quick.get(), 7);
  auto failing = run([]() -> int { throw std::runtime_error("broken"); });
  // A job that throws counts as finished; its exception waits until `get` throws it again.
  EXPECT_TRUE(finished_before_stop(failing, never));
  EXPECT_THROW(failing.get(), std::runtime_error);
}

}  // namespace
}  // namespace pemrik_ask::pool
