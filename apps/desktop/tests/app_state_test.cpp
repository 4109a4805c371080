// The application state: the drive opened afresh for each piece of work, the first-come
// `work` lock, and inline commands that wait for an encrypted drive moved off the window's thread.
#include "pemrik_desktop/locks.hpp"
#include "pemrik_desktop/pool.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

TEST(AppStateDrive, ADriveTheUserLockedIsRefusedEveryTime) {
  Harness harness(Harness::no_drive());
  fs::create_directories(harness.folder() / "Pemrik.encrypted");
  std::ofstream(harness.folder() / ".Pemrik.locked") << "locked by you\n";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(harness.state().drive().error(), "your drive is locked \u2014 unlock it in the Pemrik window");
  fs::remove_all(harness.folder() / "Pemrik.encrypted");
  ASSERT_TRUE(pemrik_core::Drive::create(harness.root()));
  EXPECT_TRUE(harness.state().drive());
}

TEST(AppStateDrive, InlineBodiesThatOpenTheDriveRunOffTheCallersThreadWhileItIsLocked) {
  auto options = Harness::no_drive();
  options.bodies.emplace_back("reading_scan", Body{[](Desktop&, const Arguments&) { return Answer::null(); }, true});
  options.bodies.emplace_back("list_features", Body{[](Desktop&, const Arguments&) { return Answer::null(); }, false});
  Harness harness(std::move(options));
  EXPECT_TRUE(harness.call("reading_scan").before_return);
  fs::create_directories(harness.folder() / "Pemrik.encrypted");
  EXPECT_FALSE(harness.call("reading_scan").before_return);
  EXPECT_TRUE(harness.call("list_features").before_return);
}

TEST(FirstComeLock, GrantsItselfInTheOrderItWasAskedFor) {
  FirstComeLock lock;
  std::vector<int> order;
  std::mutex order_mutex;
  std::vector<std::thread> waiters;
  {
    auto held = lock.lock();
    EXPECT_FALSE(lock.try_lock());
    for (int i = 0; i < 5; ++i) {
      waiters.emplace_back([&, i] {
        auto guard = lock.lock();
        std::lock_guard record(order_mutex);
        order.push_back(i);
      });
      // Each waiter takes its ticket before the next starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(lock.try_lock());
}

TEST(Pool, StartsAnotherWorkerWhileOneWaits) {
  std::promise<void> go;
  auto released = go.get_future().share();
  std::promise<void> second_ran;
  {
    Pool pool(1, 4);
    FirstComeLock lock;
    auto held = lock.lock();
    // The only worker waits for the lock; the next job still runs.
    pool.submit([&] { auto guard = lock.lock(); });
    pool.submit([&] { second_ran.set_value(); });
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pool.threads(), 2u);
  }
}

TEST(Pool, LeavesOneJobForAFinishingWorkerAndStartsAnotherForTheNext) {
  Pool pool(2, 4);
  std::thread::id first_worker;
  std::promise<void> finishing, submitted;
  std::promise<std::thread::id> next_ran;
  pool.submit([&] {
    first_worker = std::this_thread::get_id();
    Pool::finishing();
    finishing.set_value();
    submitted.get_future().wait();
  });
  finishing.get_future().wait();
  // Sent while the only worker finishes: it is left for that worker, no thread is started.
  pool.submit([&] { next_ran.set_value(std::this_thread::get_id()); });
  submitted.set_value();
  auto ran_on = next_ran.get_future();
  ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(ran_on.get(), first_worker);
  EXPECT_EQ(pool.threads(), 1u);

  // Two jobs sent while it finishes: the second gets a worker of its own, so the finishing
  // one may wait for it without the pool stalling.
  std::promise<void> second_ran;
  auto second = second_ran.get_future().share();
  std::promise<void> finishing_again;
  std::promise<bool> released;
  pool.submit([&] {
    Pool::finishing();
    finishing_again.set_value();
    released.set_value(second.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
  });
  finishing_again.get_future().wait();
  pool.submit([] {});
  pool.submit([&] { second_ran.set_value(); });
  EXPECT_TRUE(released.get_future().get());
  EXPECT_EQ(pool.threads(), 2u);
}

TEST(WakeSignal, CancelsOnlyWhatWaitsWhenItIsWoken) {
  WakeSignal signal;
  auto waiting = signal.token();
  signal.wake();
  EXPECT_TRUE(waiting.stop_requested());
  EXPECT_FALSE(signal.token().stop_requested());
}

}  // namespace
}  // namespace pemrik_desktop
