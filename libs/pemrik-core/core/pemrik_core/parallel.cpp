/*
 * Spreads independent items over threads by letting each worker draw the next index from a shared
 * counter until the list ends or a failure sets the stop flag.
 */
#include "pemrik_core/parallel.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace pemrik_core::parallel {

unsigned threads(unsigned least, unsigned most) {
  // hardware_concurrency may answer 0, which the clamp lifts to `least`; the inner max keeps the
  // bounds in order when `most` is below `least`.
  return std::clamp(std::thread::hardware_concurrency(), least, std::max(least, most));
}

void run(unsigned count, const std::function<void(unsigned worker)>& work) {
  if (count <= 1) {
    work(0);
    return;
  }
  // A jthread joins when destroyed, so leaving this scope waits for the workers.
  std::vector<std::jthread> running;
  running.reserve(count);
  for (unsigned i = 0; i < count; ++i) running.emplace_back(work, i);
}

Status for_each_at_once(std::size_t count, unsigned most, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failing;
  std::optional<std::pair<std::size_t, Error>> failure;
  run(static_cast<unsigned>(std::min<std::size_t>(count, threads(1, most))), [&](unsigned number) {
    for (;;) {
      const std::size_t index = next++;
      if (index >= count || stop) return;
      auto done = work(index, number, stop);
      if (done) continue;
      std::lock_guard held(failing);
      if (stop && failure && failure->first < index) return;
      // A lower index replaces the failure kept: 7 fails, then 4, and 4 is answered.
      if (!failure || failure->first > index) failure.emplace(index, done.error());
      stop = true;
    }
  });
  if (failure) return fail(std::move(failure->second));
  return {};
}

}  // namespace pemrik_core::parallel
