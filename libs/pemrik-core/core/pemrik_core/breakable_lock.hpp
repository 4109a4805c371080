// A process-wide lock over shared state that is broken for good when work holding it ends by
// an unexpected fault (an exception that no one expected to escape): the state may be half
// changed, so every later holder is refused. The photo model slot, the face locks and the
// whole-computer index's writer lock are of this kind.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace pemrik_core {

template <typename State>
class BreakableLock {
public:
  // The lock held, with access to the state. If an exception is unwinding through the guard
  // when it goes, the lock is marked broken before it is released.
  class Guard {
  public:
    State& operator*() const { return owner_->state_; }
    State* operator->() const { return &owner_->state_; }

    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), hold_(std::move(other.hold_)), unwinding_(other.unwinding_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > unwinding_) owner_->broken_ = true;
    }

  private:
    friend class BreakableLock;
    Guard(BreakableLock* owner, std::unique_lock<std::mutex> hold)
        : owner_(owner), hold_(std::move(hold)), unwinding_(std::uncaught_exceptions()) {}
    BreakableLock* owner_;
    std::unique_lock<std::mutex> hold_;
    int unwinding_;
  };

  BreakableLock() = default;
  template <typename... Args>
  explicit BreakableLock(std::in_place_t, Args&&... args) : state_(std::forward<Args>(args)...) {}

  // Waits for the lock; nothing when an earlier holder broke it.
  std::optional<Guard> lock() {
    std::unique_lock hold(mutex_);
    if (broken_) return std::nullopt;
    return Guard(this, std::move(hold));
  }
  // Takes the lock only when it is free: the guard, or none with `broken` telling an earlier
  // holder broke it (else another holder has it now).
  std::optional<Guard> try_lock(bool& broken) {
    std::unique_lock hold(mutex_, std::try_to_lock);
    broken = hold.owns_lock() && broken_;
    if (!hold.owns_lock() || broken_) return std::nullopt;
    return Guard(this, std::move(hold));
  }
  // Waits for the lock and takes it broken or not, for state that stays safe to use.
  Guard lock_anyway() { return Guard(this, std::unique_lock(mutex_)); }

  bool broken() {
    std::lock_guard hold(mutex_);
    return broken_;
  }

private:
  std::mutex mutex_;
  bool broken_ = false;
  State state_{};
};

}  // namespace pemrik_core
