#include "pemrik_ask/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pemrik_ask::pool {
namespace {

// The pool lives for the whole process: its threads are never joined, so a tool still
// running at exit does not hold the process.
class Pool {
public:
  Pool() {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
    for (unsigned i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

Pool& the_pool() {
  static Pool* pool = new Pool();  // never destroyed: detached threads use it until exit
  return *pool;
}

}  // namespace

void submit(std::function<void()> job) { the_pool().submit(std::move(job)); }

void cancelled(const std::atomic<bool>& stop) {
  while (!stopped(stop)) std::this_thread::sleep_for(kStopPoll);
}

}  // namespace pemrik_ask::pool
