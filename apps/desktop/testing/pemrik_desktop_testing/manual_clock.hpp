// A clock the test moves by hand. Threads that sleep on it wait for real until the test has
// moved it past their wake-up time (or their stop comes); the test can wait for a thread to
// fall asleep and jump straight to its wake-up time.
#pragma once

#include "pemrik_desktop/clock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace pemrik_desktop::testing {

class ManualClock final : public Clock {
public:
  Time now() const override;
  bool sleep_until(Time time, std::stop_token stop) override;
  // The computer's time when the clock was made, moved on with it.
  std::int64_t unix_seconds() const override;

  // Moves the time on and wakes every sleeper that is due.
  void advance(Duration duration);
  // How long past the start the time stands.
  Duration elapsed() const;
  // Waits (up to the patience) for a thread to sleep until some time still to come, then
  // moves the clock to the earliest such time; how far it moved, or none if nobody came.
  std::optional<Duration> advance_to_next_wakeup(std::chrono::milliseconds patience = std::chrono::seconds(5));
  // Waits (up to the patience) until `count` threads sleep with a wake-up still to come.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5)) const;

private:
  std::size_t pending_locked() const;

  const Time start_ = Time{} + std::chrono::hours(24);
  const std::int64_t start_unix_ = Clock::unix_seconds();
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  Time now_ = start_;
  std::vector<Time> wakeups_;  // one per sleeping thread
};

}  // namespace pemrik_desktop::testing
