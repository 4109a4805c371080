// The Ask library's bounded pool of blocking threads, on which every tool call and every
// allowed change runs, and the wait that races a job against the answer's stop flag. An answer
// blocks its own thread; a stopped answer stops waiting, while its job runs on to its end.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace pemrik_ask::pool {

// How often a wait looks at the stop flag.
inline constexpr std::chrono::milliseconds kStopPoll{40};

// Queues the job on the pool (a fixed number of threads, started on first use).
void submit(std::function<void()> job);

// Runs the work on the pool; the future gives its result, or the exception it ended with.
template <typename Work>
auto run(Work work) -> std::future<decltype(work())> {
  auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
  auto future = task->get_future();
  submit([task] { (*task)(); });
  return future;
}

// Whether the stop flag is set; reading needs no ordering with other memory.
inline bool stopped(const std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed); }

// Waits until the future is ready or the flag is seen set: the flag is read at once and after
// every 40 ms. True when the future is ready.
template <typename T>
bool finished_before_stop(const std::future<T>& future, const std::atomic<bool>& stop) {
  while (!stopped(stop)) {
    if (future.wait_for(kStopPoll) == std::future_status::ready) return true;
  }
  return false;
}

// Blocks until the flag is set, reading it at once and after every 40 ms.
void cancelled(const std::atomic<bool>& stop);

}  // namespace pemrik_ask::pool
