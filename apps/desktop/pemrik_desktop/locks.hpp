// The locks of the application state. `FirstComeLock` serialises long work (a whole sync
// cycle, an import, an export) and grants itself in the order it was asked for, so no command
// waits forever behind later ones; its waiters count as waiting for the worker pool. `Locked`
// is a plain mutex around a value, for short updates that never wait. `WakeSignal` cancels
// what waits on it at the moment it is woken.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace pemrik_desktop {

class FirstComeLock {
public:
  // Held while it lives; releasing it lets the next in line in.
  class Guard {
  public:
    Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_) lock_->release();
    }

  private:
    friend class FirstComeLock;
    explicit Guard(FirstComeLock* lock) : lock_(lock) {}
    FirstComeLock* lock_;
  };

  FirstComeLock() = default;
  FirstComeLock(const FirstComeLock&) = delete;
  FirstComeLock& operator=(const FirstComeLock&) = delete;

  // Waits for every earlier asker to be done, then holds the lock.
  Guard lock();
  // Holds the lock when it is free and nobody waits for it.
  std::optional<Guard> try_lock();

private:
  void release();

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// A value reached while a lock is held: the lock goes with it.
template <typename Hold, typename T>
class Held {
public:
  Held(Hold hold, T* value) : hold_(std::move(hold)), value_(value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

private:
  Hold hold_;
  T* value_;
};

// A value behind a first-come lock.
template <typename T>
class FirstCome {
public:
  Held<FirstComeLock::Guard, T> lock() { return {lock_.lock(), &value_}; }

private:
  FirstComeLock lock_;
  T value_{};
};

// A value behind a plain mutex.
template <typename T>
class Locked {
public:
  Held<std::unique_lock<std::mutex>, T> lock() { return {std::unique_lock(mutex_), &value_}; }

private:
  std::mutex mutex_;
  T value_{};
};

// A signal that stops everything waiting on it when it is woken. A waiter takes the token
// when it starts waiting; waking it stops that token, and later waiters get a fresh one, so
// a wake with nobody waiting cancels nothing that comes after.
class WakeSignal {
public:
  std::stop_token token();
  void wake();

private:
  std::mutex mutex_;
  std::stop_source source_;
};

}  // namespace pemrik_desktop
