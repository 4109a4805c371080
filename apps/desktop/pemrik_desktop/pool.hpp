// The worker pool that runs task commands, the setup step's tasks and the background loop.
// Task bodies are plain blocking code. A worker that waits (for a first-come lock, on the
// clock, for a child process) says so with `Waiting`, and the pool starts another worker
// while jobs queue behind it, up to a fixed bound; so a long wait never starves the commands.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pemrik_desktop {

class Pool {
public:
  // `workers` run jobs at once when nobody waits; at most `most` threads are ever started.
  Pool(std::size_t workers, std::size_t most);
  // Runs every job already queued (and any they queue), then joins the workers.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(std::function<void()> job);

  // Called by a job of a pool whose last step is short (handing its answer over): a job
  // submitted meanwhile is left for this worker, which takes it as it comes back, rather than
  // waking another (two threads racing for one job). Elsewhere it does nothing.
  static void finishing();

  // The threads started so far.
  std::size_t threads() const;

private:
  friend class Waiting;
  void work();
  // With the lock held: start a worker when jobs queue behind busy ones and room is left.
  void grow_if_needed();
  void begin_wait();
  void end_wait();

  const std::size_t workers_;
  const std::size_t most_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t waiting_ = 0;
  // Workers between their job's `finishing` and taking the next one.
  std::size_t finishing_ = 0;
  bool closing_ = false;
};

// Marks the calling thread as waiting for as long as it lives. On a thread of a pool, the pool
// may start another worker meanwhile; on any other thread it does nothing.
class Waiting {
public:
  Waiting();
  ~Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

private:
  Pool* pool_;
};

}  // namespace pemrik_desktop
