// The bridge between the drive's synchronous live operations and the services behind them:
// `block_on` runs one operation of a live source (Gmail, Drive, GitHub code, Notion, Slack)
// on the calling thread under the operation's time limit, `in_order` fans a source's requests
// out onto the "pemrik-live" threads, and `live_error` hands a sync failure to the core.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/error.hpp"

#include <fmt/format.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pemrik_sync::live {

// The longest a whole live operation may take, however many requests it makes.
inline constexpr std::chrono::seconds kOperationLimit{120};

// The core's `Live` error carrying the sync error's sentence unchanged.
pemrik_core::Error live_error(const Error& error);

namespace detail {

// One live operation running on this thread: its stop, requested when its time is up.
class Operation {
public:
  // Refuses (nothing) when this thread already runs one or is a "pemrik-live" thread.
  static std::optional<Operation> begin();
  Operation(Operation&& other) noexcept;
  Operation& operator=(Operation&&) = delete;
  ~Operation();

  std::stop_token stop() const;
  bool timed_out() const;

  struct Watch;

private:
  explicit Operation(std::shared_ptr<Watch> watch);
  std::shared_ptr<Watch> watch_;
};

// The text of an exception that escaped a task.
std::string what_of(const std::exception_ptr& failure);

template <typename R>
R live_failure(std::string sentence) {
  using E = typename R::error_type;
  return R(std::unexpect, E(pemrik_core::Error(pemrik_core::error::Live{std::move(sentence)})));
}

// Runs `job` on one of the pool's threads; the pool is started on the first call.
void submit(std::function<void()> job);

}  // namespace detail

// Runs one live operation of the service (its display name, "Notion", "Gmail") on the calling
// thread and gives its result. The task takes the operation's stop, requested once the
// operation has run for `kOperationLimit`; a failure after that reads "{service} took too long
// to answer — try again". An exception escaping the task fails only this operation, as
// "{service} failed unexpectedly: {what}". The result is a `std::expected` whose error can be
// made from a core error (the core's own, or the sync library's). An operation started inside
// another on the same thread, or on a "pemrik-live" thread, is refused: it would wait on
// itself.
template <typename Task>
auto block_on(std::string_view service, Task&& task) {
  using R = std::invoke_result_t<Task, std::stop_token>;
  auto operation = detail::Operation::begin();
  if (!operation) {
    return detail::live_failure<R>(
        fmt::format("{} failed unexpectedly: a live operation was started inside another", service));
  }
  std::optional<R> result;
  try {
    result.emplace(std::forward<Task>(task)(operation->stop()));
  } catch (...) {
    return detail::live_failure<R>(
        fmt::format("{} failed unexpectedly: {}", service, detail::what_of(std::current_exception())));
  }
  if (!*result && operation->timed_out())
    return detail::live_failure<R>(fmt::format("{} took too long to answer \u2014 try again", service));
  return std::move(*result);
}

// Runs `work` on every input, at most `at_once` at a time on the "pemrik-live" threads, and
// hands each result to `take` in input order as soon as it and those before it are there.
// `take` answering false stops: inputs not yet started are skipped and the results of those
// still running are dropped. An exception escaping `work` is raised again here, in input
// order. The pool has 10 threads, one per request in flight of Gmail's widest fan-out: each
// request holds its thread while it waits on the network.
template <typename In, typename Out>
void in_order(std::vector<In> inputs, std::size_t at_once, std::function<Out(const In&)> work,
              const std::function<bool(Out&&)>& take) {
  struct Shared {
    std::vector<In> inputs;
    std::function<Out(const In&)> work;
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::optional<Out>> results;
    std::vector<std::exception_ptr> failures;
    std::vector<bool> finished;
    bool stopped = false;
  };
  auto shared = std::make_shared<Shared>();
  shared->inputs = std::move(inputs);
  shared->work = std::move(work);
  const std::size_t count = shared->inputs.size();
  shared->results.resize(count);
  shared->failures.resize(count);
  shared->finished.assign(count, false);
  if (at_once == 0) at_once = 1;

  std::size_t started = 0;
  auto start = [&](std::size_t index) {
    detail::submit([shared, index] {
      {
        std::lock_guard hold(shared->lock);
        if (shared->stopped) {
          shared->finished[index] = true;
          shared->done.notify_all();
          return;
        }
      }
      std::optional<Out> out;
      std::exception_ptr failure;
      try {
        out.emplace(shared->work(shared->inputs[index]));
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard hold(shared->lock);
      shared->results[index] = std::move(out);
      shared->failures[index] = failure;
      shared->finished[index] = true;
      shared->done.notify_all();
    });
  };
  while (started < count && started < at_once) start(started++);
  for (std::size_t next = 0; next < count; ++next) {
    std::optional<Out> out;
    std::exception_ptr failure;
    {
      std::unique_lock hold(shared->lock);
      shared->done.wait(hold, [&] { return shared->finished[next]; });
      out = std::move(shared->results[next]);
      failure = shared->failures[next];
    }
    if (failure) {
      {
        std::lock_guard hold(shared->lock);
        shared->stopped = true;
      }
      std::rethrow_exception(failure);
    }
    if (started < count) start(started++);
    if (!take(std::move(*out))) {
      std::lock_guard hold(shared->lock);
      shared->stopped = true;
      return;
    }
  }
}

// How many times the pool has been started in this process (0 or 1), and whether a
// "pemrik-live" thread runs: a process that reads nothing live starts none.
std::size_t pools_started();

// Shortens the operation limit (tests of the time limit only).
void set_operation_limit(std::chrono::milliseconds limit);

}  // namespace pemrik_sync::live
