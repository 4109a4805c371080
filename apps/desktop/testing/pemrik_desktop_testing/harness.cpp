/*
 * Runs desktop commands against a `Desktop` built in the test's own process and keeps one record
 * per call. `begin` makes that record, hands the dispatcher a reply that fills it, and returns a
 * `Pending` that shares it; the reply may run on another thread, so the record has its own mutex
 * and condition variable. `call` and `call_message` block in `wait`, while `start` leaves the
 * waiting to the test. The harness keeps the records as well, so its destructor can count the
 * answers once the desktop is gone.
 */
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_desktop/dispatch.hpp"

#include "pemrik_core/vpath.hpp"
#include "pemrik_lock_testing/lock_testing.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pemrik_desktop::testing {

TempFolder::TempFolder() : pemrik_core::testing::TempFolder("pemrik-desktop") {}

TempFolder::~TempFolder() { pemrik_lock::testing::unmount_below(path()); }

// Owned jointly by the `Pending`, the reply and the harness's list, so a late answer still has
// somewhere to go after the test has dropped its `Pending`.
struct Pending::Shared {
  std::string name;
  mutable std::mutex mutex;
  mutable std::condition_variable answered;
  std::optional<Answer> answer;
  int answers = 0;
  bool returned = false;
  bool before_return = false;
  std::thread::id caller;
  std::size_t first_event = 0;
  std::vector<Event> events;
};

Called Pending::wait(std::chrono::milliseconds patience) const {
  std::unique_lock lock(shared_->mutex);
  // The predicate is checked before blocking, so an answer that came earlier returns at once. The
  // answer is copied out, not moved, and `wait` can be called again on the same call.
  if (!shared_->answered.wait_for(lock, patience, [&] { return shared_->answer.has_value(); })) {
    ADD_FAILURE() << shared_->name << " was not answered";
    return {Answer::error("no answer"), false, {}};
  }
  return {*shared_->answer, shared_->before_return, shared_->events};
}

bool Pending::answered() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->answer.has_value();
}

Harness::Options Harness::no_drive() {
  Options options;
  options.make_drive = false;
  return options;
}

Harness::Harness() : Harness(Options{}) {}

Harness::Harness(Options options) : root_(temp_.path() / "Pemrik") {
  if (options.make_drive) {
    auto made = pemrik_core::testing::make_drive(temp_.path());
    if (!made) ADD_FAILURE() << made.error().message();
  }
  Desktop::Options desktop(root_, app_);
  desktop.clock = &clock_;
  desktop.hooks = std::move(options.hooks);
  desktop.workers = options.workers;
  desktop.secrets = options.secrets ? std::move(options.secrets) : std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  for (auto& [name, body] : options.bodies) desktop.bodies.replace(name, std::move(body));
  desktop_ = std::make_unique<Desktop>(std::move(desktop));
}

Harness::~Harness() {
  // Replies capture `this` and read `app_`, so the desktop has to go while the other members are
  // alive. Counting first would miss answers given during its shutdown.
  desktop_.reset();
  for (const auto& call : calls_) {
    std::lock_guard lock(call->mutex);
    EXPECT_EQ(call->answers, 1) << call->name << " was answered " << call->answers << " times";
  }
}

Pending Harness::begin(std::string_view name, const std::function<void(Reply)>& send) {
  auto shared = std::make_shared<Pending::Shared>();
  shared->name = std::string(name);
  // Taken before the command is sent, so events emitted inside the call itself are part of its
  // slice.
  shared->first_event = app_.event_count();
  shared->caller = std::this_thread::get_id();
  calls_.push_back(shared);
  send([shared, this](Answer answer) {
    // Copied before the call's mutex is taken, so the recorder's lock and this one are not held
    // together.
    auto events = app_.events();
    std::lock_guard lock(shared->mutex);
    // A second answer is counted for the destructor's check but doesn't overwrite the first, which
    // a waiter may have read already.
    if (++shared->answers > 1) return;
    // A task may end before the dispatcher's return on another thread; only an answer given
    // within the call itself counts.
    shared->before_return = !shared->returned && std::this_thread::get_id() == shared->caller;
    // With 2 events recorded before the call and 5 at its answer, this keeps the last 3. The `min`
    // keeps the start within the list.
    shared->events.assign(events.begin() + static_cast<std::ptrdiff_t>(std::min(shared->first_event, events.size())), events.end());
    shared->answer = std::move(answer);
    shared->answered.notify_all();
  });
  {
    std::lock_guard lock(shared->mutex);
    // From here on an answer no longer counts as given within the call, even if it comes on the
    // caller's thread.
    shared->returned = true;
  }
  Pending pending;
  pending.shared_ = std::move(shared);
  return pending;
}

Pending Harness::start(std::string_view name, std::string_view args_json) {
  return begin(name, [&](Reply reply) { dispatch(*desktop_, name, args_json, std::move(reply)); });
}

Called Harness::call(std::string_view name, std::string_view args_json) { return start(name, args_json).wait(); }

Called Harness::call_message(std::string_view message_json) {
  return begin("a message", [&](Reply reply) { dispatch_message(*desktop_, message_json, std::move(reply)); }).wait();
}

std::filesystem::path Harness::real(std::string_view drive_path) const {
  auto path = pemrik_core::vpath::parse(drive_path);
  EXPECT_TRUE(path) << drive_path;
  // A path that doesn't parse fails the test and yields the drive folder, so the caller still gets
  // a path.
  return path ? pemrik_core::vpath::to_os(*path, root_) : root_;
}

pemrik_core::Drive Harness::drive() const {
  auto drive = pemrik_core::Drive::open(root_);
  if (!drive) {
    ADD_FAILURE() << drive.error().message();
    // There is no drive to return, and a recorded failure alone doesn't stop the function.
    std::abort();
  }
  return *drive;
}

void Harness::edit(const std::function<void(pemrik_core::config::Config&)>& change) const {
  auto changed = drive().edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    change(settings);
    return {};
  });
  if (!changed) ADD_FAILURE() << changed.error().message();
}

}  // namespace pemrik_desktop::testing

namespace pemrik_desktop {

void PrintTo(const Answer& answer, std::ostream* out) {
  // Indexed by the number behind `answer.kind`, so the order here has to follow that enum's; a new
  // kind needs its word added.
  static constexpr const char* kKinds[] = {"value", "bytes", "error"};
  *out << kKinds[static_cast<int>(answer.kind)] << " " << ::testing::PrintToString(answer.body);
}

}  // namespace pemrik_desktop
