/*
 * Keeps a time that moves only when the test moves it. Each sleeper lists its wake-up time in
 * `wakeups_` and blocks on the condition variable that the test's moves notify; the waiting
 * methods watch the same list to learn that a thread has gone to sleep.
 */
#include "pemrik_desktop_testing/manual_clock.hpp"

#include "pemrik_desktop/pool.hpp"

#include <algorithm>

namespace pemrik_desktop::testing {

Clock::Time ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::sleep_until(Time time, std::stop_token stop) {
  Waiting waiting;
  std::unique_lock lock(mutex_);
  wakeups_.push_back(time);
  changed_.notify_all();
  const bool due = changed_.wait(lock, stop, [&] { return now_ >= time; });
  // Removes one entry only: two threads may sleep until the same time, and the other still needs
  // its own.
  wakeups_.erase(std::ranges::find(wakeups_, time));
  changed_.notify_all();
  // A stop wins even if the time has come too.
  return due && !stop.stop_requested();
}

std::int64_t ManualClock::unix_seconds() const {
  return start_unix_ + std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
}

void ManualClock::advance(Duration duration) {
  {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  changed_.notify_all();
}

Clock::Duration ManualClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return now_ - start_;
}

std::size_t ManualClock::pending_locked() const {
  // A woken thread stays listed until it gets the mutex back, so entries already due are left out.
  return static_cast<std::size_t>(std::ranges::count_if(wakeups_, [&](Time t) { return t > now_; }));
}

std::optional<Clock::Duration> ManualClock::advance_to_next_wakeup(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, patience, [&] { return pending_locked() > 0; })) return std::nullopt;
  Time next = Time::max();
  for (Time t : wakeups_)
    if (t > now_) next = std::min(next, t);
  // With the clock at 30 s and wake-ups at 30 s and 930 s, the first is skipped and the move is
  // 900 s.
  const Duration moved = next - now_;
  now_ = next;
  lock.unlock();
  changed_.notify_all();
  return moved;
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return pending_locked() >= count; });
}

}  // namespace pemrik_desktop::testing
