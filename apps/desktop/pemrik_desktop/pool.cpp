#include "pemrik_desktop/pool.hpp"

#include <cstdio>
#include <exception>

namespace pemrik_desktop {
namespace {

thread_local Pool* current_pool = nullptr;
// Waits nest (a lock waited for inside a timed wait); only the outermost one counts.
thread_local int wait_depth = 0;
// Whether this worker's job has said it is finishing.
thread_local bool finishing_here = false;

}  // namespace

Pool::Pool(std::size_t workers, std::size_t most) : workers_(workers == 0 ? 1 : workers), most_(most < workers_ ? workers_ : most) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  // A worker may still start another while the queue drains, so join until none is left.
  for (;;) {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      if (threads_.empty()) return;
      thread = std::move(threads_.back());
      threads_.pop_back();
    }
    thread.join();
  }
}

void Pool::submit(std::function<void()> job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    grow_if_needed();
    wake = queue_.size() > finishing_;
  }
  if (wake) wake_.notify_one();
}

void Pool::finishing() {
  Pool* pool = current_pool;
  if (!pool || finishing_here) return;
  std::lock_guard lock(pool->mutex_);
  ++pool->finishing_;
  finishing_here = true;
}

std::size_t Pool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void Pool::grow_if_needed() {
  const std::size_t started = threads_.size();
  // Start one when a job has no idle worker to take it, fewer than `workers_` threads are
  // free of waits, and the bound leaves room.
  if (queue_.size() <= idle_ + finishing_ || started - waiting_ >= workers_ || started >= most_) return;
  threads_.emplace_back([this] { work(); });
}

void Pool::begin_wait() {
  std::lock_guard lock(mutex_);
  ++waiting_;
  grow_if_needed();
}

void Pool::end_wait() {
  std::lock_guard lock(mutex_);
  --waiting_;
}

void Pool::work() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !closing_) {
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
    if (queue_.empty()) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pemrik: a background job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "pemrik: a background job failed\n");
    }
    // Its captures go before the lock is taken, so a caller submitting meanwhile never waits on them.
    job = nullptr;
    lock.lock();
    if (finishing_here) {
      finishing_here = false;
      --finishing_;
    }
  }
}

Waiting::Waiting() : pool_(wait_depth++ == 0 ? current_pool : nullptr) {
  if (pool_) pool_->begin_wait();
}

Waiting::~Waiting() {
  --wait_depth;
  if (pool_) pool_->end_wait();
}

}  // namespace pemrik_desktop
