#include "pemrik_core/location/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace pemrik_core::cloud_store {

Status for_each_at_once(std::size_t count, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failing;
  std::optional<std::pair<std::size_t, Error>> failure;
  auto worker = [&](unsigned number) {
    for (;;) {
      const std::size_t index = next++;
      if (index >= count || stop) return;
      auto done = work(index, number, stop);
      if (done) continue;
      std::lock_guard held(failing);
      if (stop && failure && failure->first < index) return;
      if (!failure || failure->first > index) failure.emplace(index, done.error());
      stop = true;
    }
  };
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, kWorkers)));
  if (threads <= 1) {
    worker(0);
  } else {
    std::vector<std::thread> running;
    for (unsigned i = 0; i < threads; ++i) running.emplace_back(worker, i);
    for (auto& thread : running) thread.join();
  }
  if (failure) return fail(std::move(failure->second));
  return {};
}

}  // namespace pemrik_core::cloud_store
