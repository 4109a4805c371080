#include "pemrik_core/walk/kept_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace pemrik_core::walk {
namespace {

// Counts tasks done and lets a test wait for a number of them.
struct Done {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  void one() {
    std::lock_guard guard(lock);
    ++count;
    changed.notify_all();
  }
  bool wait_for(int wanted, std::chrono::seconds most = std::chrono::seconds(30)) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, most, [&] { return count >= wanted; });
  }
};

// Tasks lent at once all run, side by side where they wait for one another (each waits until
// all have started, which no fixed number of threads short of theirs could do); tasks lent
// one after another run on the threads kept from the ones before.
TEST(KeptThreads, RunsEveryTaskAndKeepsTheThreadsForTheNext) {
  constexpr int kTogether = 24;
  std::atomic<int> started{0};
  Done done;
  std::mutex ids_lock;
  std::set<std::thread::id> ids;
  for (int i = 0; i < kTogether; ++i)
    lend_thread([&] {
      ++started;
      while (started.load() < kTogether) std::this_thread::yield();
      {
        std::lock_guard guard(ids_lock);
        ids.insert(std::this_thread::get_id());
      }
      done.one();
    });
  ASSERT_TRUE(done.wait_for(kTogether));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTogether));

  std::set<std::thread::id> later;
  for (int i = 0; i < 100; ++i) {
    lend_thread([&] {
      {
        std::lock_guard guard(ids_lock);
        later.insert(std::this_thread::get_id());
      }
      done.one();
    });
    ASSERT_TRUE(done.wait_for(kTogether + i + 1));
  }
  // A thread that has just finished may not be waiting yet when the next task comes, which
  // then gets a thread of its own; most find one kept.
  EXPECT_LT(later.size(), 50u);
}

// A child made by fork has no kept thread, though the parent's were waiting when it was made:
// a task lent there runs (on a thread of the child's own) instead of waiting forever.
TEST(KeptThreads, AForkedChildRunsItsOwn) {
  // The warm tasks wait for one another, so four threads each run one and every one of them
  // is past its start when fork copies the process: a thread still starting can hold the
  // address sanitizer's own locks, which the child would then wait on forever.
  constexpr int kWarm = 4;
  std::atomic<int> started{0};
  Done warm;
  for (int i = 0; i < kWarm; ++i)
    lend_thread([&] {
      ++started;
      while (started.load() < kWarm) std::this_thread::yield();
      warm.one();
    });
  ASSERT_TRUE(warm.wait_for(kWarm));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a child that waits forever ends, and the test fails
    Done ran;
    lend_thread([&] { ran.one(); });
    ::_exit(ran.wait_for(1, std::chrono::seconds(10)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pemrik_core::walk
