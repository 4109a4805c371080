/*
 * Reads the system's clocks and makes a timed wait that a stop request can cut short.
 */
#include "pemrik_desktop/clock.hpp"

#include "pemrik_desktop/pool.hpp"

#include <condition_variable>
#include <mutex>

namespace pemrik_desktop {

std::int64_t Clock::unix_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Clock::Time SteadyClock::now() const { return std::chrono::steady_clock::now(); }

// The answer is read from the token after the wait, so a stop requested just as the time comes
// still gives false. A time already past returns without waiting.
bool SteadyClock::sleep_until(Time time, std::stop_token stop) {
  Waiting waiting;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing but a stop ends the wait early.
  wake.wait_until(lock, stop, time, [] { return false; });
  return !stop.stop_requested();
}

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace pemrik_desktop
