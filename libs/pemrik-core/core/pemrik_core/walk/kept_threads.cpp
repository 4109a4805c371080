#include "pemrik_core/walk/kept_threads.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

namespace pemrik_core::walk {

namespace {

// How long a kept thread waits for another task before it ends, so that an idle program
// keeps no threads, nor what their buffers hold.
constexpr auto kKeptFor = std::chrono::seconds(2);

struct Kept {
  struct Task {
    std::uint64_t number;
    std::function<void()> run;
  };
  std::mutex lock;
  std::condition_variable more;
  std::deque<Task> tasks;      // under `lock`
  std::size_t waiting = 0;     // under `lock`: threads waiting for a task
  std::uint64_t numbered = 0;  // under `lock`

  void serve() {
    ::pthread_setname_np(::pthread_self(), "pemrik-work");
    std::unique_lock guard(lock);
    for (;;) {
      ++waiting;
      const bool given = more.wait_for(guard, kKeptFor, [&] { return !tasks.empty(); });
      --waiting;
      if (!given) return;
      auto task = std::move(tasks.front().run);
      tasks.pop_front();
      guard.unlock();
      task();
      task = nullptr;  // what it holds goes before the thread waits again
      guard.lock();
    }
  }
};

// The process's kept threads' meeting place, never destroyed: a kept thread may still wait
// there while the program ends. A child made by fork has none of the parent's threads: it
// starts over with a place of its own (whose lock is free, where the parent's may be held).
Kept*& kept() {
  static Kept* current = [] {
    ::pthread_atfork(nullptr, nullptr, [] { kept() = new Kept; });
    return new Kept;
  }();
  return current;
}

}  // namespace

bool lend_thread(std::function<void()> task) {
  Kept& to = *kept();
  std::uint64_t number = 0;
  {
    std::lock_guard guard(to.lock);
    number = ++to.numbered;
    to.tasks.push_back({number, std::move(task)});
    // A waiting thread is free for it when more wait than tasks were already given to them.
    if (to.waiting >= to.tasks.size()) {
      to.more.notify_one();
      return true;
    }
  }
  try {
    std::thread([&to] { to.serve(); }).detach();
    return true;
  } catch (const std::system_error&) {
    // No thread could be started: the task is taken back, unless a thread that came free
    // took it meanwhile.
    std::lock_guard guard(to.lock);
    const auto mine =
        std::find_if(to.tasks.begin(), to.tasks.end(), [&](const Kept::Task& t) { return t.number == number; });
    if (mine == to.tasks.end()) return true;
    to.tasks.erase(mine);
    return false;
  }
}

}  // namespace pemrik_core::walk
