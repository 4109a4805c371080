#include "pemrik_sync/gmail/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace pemrik_sync::gmail {
namespace {

using namespace std::chrono_literals;

// One worker; the first result's handling waits (up to a bound) for the second item to start.
// Whether it started tells when the worker's slot was freed.
bool second_started_while_first_handled(Release release) {
  std::atomic<bool> second_started = false;
  bool seen = false;
  std::vector<std::size_t> order;
  run_bounded<std::size_t>(
      3, 1,
      [&](std::size_t i) {
        if (i == 1) second_started = true;
        return i;
      },
      [&](std::size_t i, std::size_t&& result) {
        EXPECT_EQ(i, result);
        order.push_back(i);
        if (i == 0) {
          const auto until = std::chrono::steady_clock::now() + 300ms;
          while (!second_started && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
          seen = second_started;
        }
        return true;
      },
      [] {}, release);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  return seen;
}

TEST(RunBounded, ASlotFreesWhenItsResultIsHandledOrAsSoonAsItsWorkEnds) {
  EXPECT_FALSE(second_started_while_first_handled(Release::Handled));
  EXPECT_TRUE(second_started_while_first_handled(Release::Done));
}

}  // namespace
}  // namespace pemrik_sync::gmail
