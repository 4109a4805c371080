#include "pemrik_desktop/locks.hpp"

#include "pemrik_desktop/pool.hpp"

#include <utility>

namespace pemrik_desktop {

FirstComeLock::Guard FirstComeLock::lock() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  if (serving_ != ticket) {
    Waiting waiting;
    turn_.wait(lock, [&] { return serving_ == ticket; });
  }
  return Guard(this);
}

std::optional<FirstComeLock::Guard> FirstComeLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (serving_ != next_ticket_) return std::nullopt;
  ++next_ticket_;
  return Guard(this);
}

void FirstComeLock::release() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

std::stop_token WakeSignal::token() {
  std::lock_guard lock(mutex_);
  return source_.get_token();
}

void WakeSignal::wake() {
  std::stop_source woken;
  {
    std::lock_guard lock(mutex_);
    woken = std::exchange(source_, std::stop_source());
  }
  woken.request_stop();
}

}  // namespace pemrik_desktop
