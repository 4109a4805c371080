/*
 * Holds the long-lived threads behind live reads and the mark of a running operation.
 * Operation::begin registers a Watch with the watchdog and the destructor takes it off again; if
 * the deadline comes first, the watchdog flags the Watch and requests its stop. Jobs given to
 * submit pass through the pool's queue to a free thread. Pool and watchdog each start on first
 * use, and thread-local flags keep operations from nesting.
 */
#include "pemrik_sync/live/runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <list>
#include <system_error>
#include <thread>

namespace pemrik_sync::live {

namespace {

constexpr std::size_t kPoolThreads = 10;
constexpr char kThreadName[] = "pemrik-live";

// 120 seconds are 120000 here; atomic, since begin may read it while another thread sets it.
std::atomic<std::int64_t> operation_limit_ms{std::chrono::milliseconds(kOperationLimit).count()};
std::atomic<std::size_t> started_pools{0};

// Set on the pool's threads and the watchdog, and while this thread runs an operation.
thread_local bool live_thread = false;
thread_local bool in_operation = false;

// Starts a detached "pemrik-live" thread, named before it is let go so that the name is there
// as soon as the thread is.
template <typename Body>
void start_live_thread(Body body) {
  std::thread thread([body = std::move(body)] {
    // Set before the body runs, so that an operation begun anywhere inside it is refused.
    live_thread = true;
    body();
  });
  pthread_setname_np(thread.native_handle(), kThreadName);
  thread.detach();
}

// The threads of the fan-outs: started once, on first use, and never stopped.
class Pool {
public:
  Pool() {
    ++started_pools;
    // When a thread can't be started, the error is kept, not thrown: the Pool still exists,
    // threads already started stay idle, and each later submit throws.
    try {
      for (std::size_t i = 0; i < kPoolThreads; ++i) start_live_thread([this] { serve(); });
    } catch (const std::system_error& failure) {
      start_failure_ = failure.what();
    }
  }

  void submit(std::function<void()> job) {
    if (start_failure_) throw std::runtime_error("can't start the runtime for live sources: " + *start_failure_);
    {
      std::lock_guard hold(lock_);
      jobs_.push_back(std::move(job));
    }
    waiting_.notify_one();
  }

private:
  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock hold(lock_);
        waiting_.wait(hold, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the lock, so other threads can take jobs meanwhile. An exception leaving a
      // job would end the process, so a job must catch its own.
      job();
    }
  }

  std::mutex lock_;
  std::condition_variable waiting_;
  std::deque<std::function<void()>> jobs_;
  std::optional<std::string> start_failure_;
};

Pool& pool() {
  // Never destroyed: detached threads serve it until the process ends.
  static Pool* const running = new Pool();
  return *running;
}

}  // namespace

// The deadline of one operation, watched by one "pemrik-live" thread that requests the stop
// of every operation whose time is up.
struct detail::Operation::Watch {
  std::chrono::steady_clock::time_point deadline;
  std::stop_source stop;
  std::atomic<bool> timed_out = false;
};

namespace {

class Watchdog {
public:
  Watchdog() {
    start_live_thread([this] { watch(); });
  }

  void add(const std::shared_ptr<detail::Operation::Watch>& watch) {
    {
      std::lock_guard hold(lock_);
      watched_.push_back(watch);
    }
    // The watchdog may be asleep until a later deadline, up to an hour away, and has to work out
    // its wake time again.
    changed_.notify_one();
  }
  void remove(const std::shared_ptr<detail::Operation::Watch>& watch) {
    std::lock_guard hold(lock_);
    watched_.remove(watch);
  }

private:
  void watch() {
    std::unique_lock hold(lock_);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      auto next = now + std::chrono::hours(1);
      for (auto it = watched_.begin(); it != watched_.end();) {
        // The flag goes up before the stop, so a task that ends because of the stop finds
        // timed_out() true in block_on. Stop callbacks run here with lock_ held and must not begin
        // or end an operation.
        if ((*it)->deadline <= now) {
          (*it)->timed_out = true;
          (*it)->stop.request_stop();
          it = watched_.erase(it);
        } else {
          next = std::min(next, (*it)->deadline);
          ++it;
        }
      }
      changed_.wait_until(hold, next);
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<detail::Operation::Watch>> watched_;
};

Watchdog& watchdog() {
  static Watchdog* const running = new Watchdog();
  return *running;
}

}  // namespace

pemrik_core::Error live_error(const Error& error) { return pemrik_core::error::Live{error.message()}; }

namespace detail {

std::optional<Operation> Operation::begin() {
  if (in_operation || live_thread) return std::nullopt;
  auto watch = std::make_shared<Watch>();
  watch->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(operation_limit_ms.load());
  watchdog().add(watch);
  // Set last, so that a failure to start the watchdog leaves the thread free for another
  // operation.
  in_operation = true;
  return Operation(std::move(watch));
}

Operation::Operation(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
// Empties the source, whose destructor then returns at once; otherwise the temporary made in begin
// would clear in_operation while the operation still runs.
Operation::Operation(Operation&& other) noexcept : watch_(std::move(other.watch_)) {}

Operation::~Operation() {
  if (!watch_) return;
  watchdog().remove(watch_);
  in_operation = false;
}

std::stop_token Operation::stop() const { return watch_->stop.get_token(); }
bool Operation::timed_out() const { return watch_->timed_out.load(); }

std::string what_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "an unknown failure";
  }
}

void submit(std::function<void()> job) { pool().submit(std::move(job)); }

}  // namespace detail

std::size_t pools_started() { return started_pools.load(); }

// Reaches only operations begun afterwards, as begin fixes the deadline once.
void set_operation_limit(std::chrono::milliseconds limit) { operation_limit_ms = limit.count(); }

}  // namespace pemrik_sync::live
