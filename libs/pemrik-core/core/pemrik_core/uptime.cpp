/*
 * Gives elapsed time from one replaceable function, read and swapped under a single mutex.
 */
#include "pemrik_core/uptime.hpp"

#include <ctime>
#include <mutex>

namespace pemrik_core::uptime {
namespace {

std::mutex clock_lock;
Clock& installed() {
  static Clock clock;
  return clock;
}

}  // namespace

std::chrono::nanoseconds now() {
  Clock clock;
  {
    std::lock_guard hold(clock_lock);
    clock = installed();
  }
  // Runs the copy after the lock is released, so a clock that calls `set_clock` does not deadlock.
  if (clock) return clock();
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

void set_clock(Clock clock) {
  std::lock_guard hold(clock_lock);
  installed() = std::move(clock);
}

}  // namespace pemrik_core::uptime
