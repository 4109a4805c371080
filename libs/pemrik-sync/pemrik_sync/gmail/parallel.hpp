// How the Gmail copy keeps several requests in flight on one account's client: a bounded
// run of work items on a few threads whose results the calling thread handles one at a time
// in the order they complete, and a bounded hand-over queue towards the filing thread. The
// Gmail run and the checks of filed copies against Gmail use them.
#pragma once

#include "pemrik_sync/google/google.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace pemrik_sync::gmail {

// A client of the account whose requests end when either the run's stop or this run's own
// stop is requested, so abandoned requests do not run on.
class LinkedClient {
public:
  explicit LinkedClient(const google::Google& outer) : link_(outer.stop, Request{&source_}), client_(outer) {
    client_.stop = source_.get_token();
  }
  const google::Google& client() const { return client_; }
  void stop() { source_.request_stop(); }

private:
  struct Request {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Request> link_;
  google::Google client_;
};

// When a work item's slot frees: once its result is handled, so the results waiting are
// bounded too, or as soon as its work ends, so slow handling never leaves the workers idle
// (for small results).
enum class Release { Handled, Done };

// Runs `work(i)` for i = 0 .. count-1 in order, at most `limit` (at least 1) started and not
// yet released at once, and calls `handle(i, result)` on this thread as results complete.
// When `handle` gives false nothing more starts, `on_stop` runs (to end requests in flight)
// and their results are dropped.
template <typename R>
void run_bounded(std::size_t count, std::size_t limit, const std::function<R(std::size_t)>& work,
                 const std::function<bool(std::size_t, R&&)>& handle, const std::function<void()>& on_stop,
                 Release release = Release::Handled) {
  if (count == 0) return;
  limit = std::max<std::size_t>(limit, 1);
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0, slots = limit;
  bool stopped = false;
  std::deque<std::pair<std::size_t, R>> done;
  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return stopped || next >= count || slots > 0; });
        if (stopped || next >= count) return;
        index = next++;
        --slots;
      }
      R result = work(index);
      std::lock_guard hold(lock);
      done.emplace_back(index, std::move(result));
      if (release == Release::Done) ++slots;
      changed.notify_all();
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < std::min(limit, count); ++i) threads.emplace_back(worker);
  for (std::size_t handled = 0; handled < count; ++handled) {
    std::pair<std::size_t, R> item;
    {
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return !done.empty(); });
      item = std::move(done.front());
      done.pop_front();
    }
    const bool go_on = handle(item.first, std::move(item.second));
    std::lock_guard hold(lock);
    if (release == Release::Handled) ++slots;
    changed.notify_all();
    if (!go_on) {
      stopped = true;
      break;
    }
  }
  if (stopped) on_stop();
  // The threads end when their request does (at once for stopped ones).
}

// A queue of at most `capacity` items from one sender to one receiver. The sender's `push`
// waits for room and gives false once the receiver has gone; the receiver's `pop` gives none
// once the sender has closed it and it is empty.
template <typename T>
class Channel {
public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  bool push(T item) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return gone_ || items_.size() < capacity_; });
    if (gone_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  std::optional<T> pop() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  void close() {
    std::lock_guard hold(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  // The receiver stops taking items.
  void leave() {
    std::lock_guard hold(lock_);
    gone_ = true;
    items_.clear();
    changed_.notify_all();
  }

private:
  std::size_t capacity_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false, gone_ = false;
};

// Answers one thread sends and another takes without waiting.
template <typename T>
class Mailbox {
public:
  void send(T item) {
    std::lock_guard hold(lock_);
    items_.push_back(std::move(item));
  }
  std::vector<T> take() {
    std::lock_guard hold(lock_);
    return std::exchange(items_, {});
  }

private:
  std::mutex lock_;
  std::vector<T> items_;
};

}  // namespace pemrik_sync::gmail
