/*
 * Records events and window titles in the order they arrive, under one mutex, so that pool threads
 * can deliver while the test reads copies. `emit` notifies the condition variable that
 * `wait_for_events` blocks on.
 */
#include "pemrik_desktop_testing/recorder.hpp"

namespace pemrik_desktop::testing {

std::expected<void, std::string> Recorder::emit(std::string_view event, std::string_view payload_json) {
  bool failing = false;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload_json)});
    // Read under the same lock as the append, so the result belongs to this event even if the test
    // flips the flag meanwhile.
    failing = failing_;
  }
  changed_.notify_all();
  if (failing) return std::unexpected(std::string("the window is gone"));
  return {};
}

std::expected<void, std::string> Recorder::set_title(std::string_view window, std::string_view title) {
  std::lock_guard lock(mutex_);
  titles_.emplace_back(std::string(window), std::string(title));
  // The title is already stored by now; a failing delivery still leaves its trace.
  if (failing_) return std::unexpected(std::string("the window is gone"));
  return {};
}

std::vector<Event> Recorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Event> Recorder::events(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> named;
  for (const auto& event : events_)
    if (event.name == name) named.push_back(event);
  return named;
}

std::size_t Recorder::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

bool Recorder::wait_for_events(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // Counts events since the recorder was made, not since this call, so events that came earlier
  // satisfy it at once.
  return changed_.wait_for(lock, patience, [&] { return events_.size() >= count; });
}

std::vector<std::pair<std::string, std::string>> Recorder::titles() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

void Recorder::fail_deliveries(bool fail) {
  std::lock_guard lock(mutex_);
  failing_ = fail;
}

}  // namespace pemrik_desktop::testing
