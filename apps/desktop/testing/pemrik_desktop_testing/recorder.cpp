/*
 * Stands in for the app window and the desktop around it: calls are written to lists the test
 * reads back, and questions are answered from what the test scripted. One mutex guards the state,
 * since commands may call from pool threads while the test reads, and the getters return copies
 * for the same reason. Dialogs take their answer from the queue first and then from the standing
 * choice. The LinkedIn window is a small state machine around `linkedin_visible_`, and its
 * scripted functions are run with the mutex released.
 */
#include "pemrik_desktop_testing/recorder.hpp"

#include "pemrik_core/tools/stat.hpp"

namespace pemrik_desktop::testing {

std::expected<void, std::string> Recorder::emit(std::string_view event, std::string_view payload_json) {
  bool failing = false;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the failure is reported, so a test can see what was sent to a window that is
    // gone.
    events_.push_back({std::string(event), std::string(payload_json)});
    failing = failing_;
  }
  // Titles don't notify; `wait_for_events` looks at events alone.
  changed_.notify_all();
  if (failing) return std::unexpected(std::string("the window is gone"));
  return {};
}

std::expected<void, std::string> Recorder::set_title(std::string_view window, std::string_view title) {
  std::lock_guard lock(mutex_);
  titles_.emplace_back(std::string(window), std::string(title));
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
  return changed_.wait_for(lock, patience, [&] { return events_.size() >= count; });
}

std::vector<std::pair<std::string, std::string>> Recorder::titles() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

// Affects `emit` and `set_title`; the clipboard, dialog and LinkedIn calls don't look at this
// flag.
void Recorder::fail_deliveries(bool fail) {
  std::lock_guard lock(mutex_);
  failing_ = fail;
}

std::expected<void, std::string> Recorder::copy_files(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  copied_ = paths;
  // What a file manager would paste next: one file address per copied path.
  std::string list;
  for (const auto& path : paths) list += pemrik_core::tools::file_uri(path) + "\r\n";
  // Replaces what `set_clipboard` put there, so a copy followed by a paste works without
  // scripting. Copying no paths leaves an empty list on the clipboard, which is not the same as
  // none.
  clipboard_ = list;
  return {};
}

std::optional<std::string> Recorder::clipboard_uri_list() {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::expected<std::optional<std::string>, std::string> Recorder::choose_folder(std::string_view title) {
  std::lock_guard lock(mutex_);
  dialogs_.emplace_back(title);
  return next_choice_locked();
}

std::expected<std::optional<std::string>, std::string> Recorder::choose_file(std::string_view title,
                                                                            std::string_view filter,
                                                                            const std::vector<std::string>& extensions) {
  // Title "Open", filter "Archives" and extensions zip and tar give "Open | Archives: zip tar".
  std::string shown = std::string(title) + " | " + std::string(filter) + ":";
  for (const auto& extension : extensions) shown += " " + extension;
  std::lock_guard lock(mutex_);
  dialogs_.push_back(std::move(shown));
  return next_choice_locked();
}

std::vector<std::string> Recorder::copied_files() const {
  std::lock_guard lock(mutex_);
  return copied_;
}

void Recorder::set_clipboard(std::optional<std::string> uri_list) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::move(uri_list);
}

void Recorder::set_chosen_folder(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  chosen_ = std::move(folder);
}

std::vector<std::string> Recorder::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::expected<void, std::string> Recorder::open_file(std::string_view path) {
  std::lock_guard lock(mutex_);
  shown_.push_back("open " + std::string(path));
  return {};
}

std::expected<void, std::string> Recorder::reveal(std::string_view path) {
  std::lock_guard lock(mutex_);
  shown_.push_back("reveal " + std::string(path));
  return {};
}

std::vector<std::string> Recorder::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::expected<std::optional<std::string>, std::string> Recorder::choose_save(std::string_view title,
                                                                            std::string_view filter,
                                                                            const std::vector<std::string>& extensions,
                                                                            std::string_view proposed_name) {
  std::string shown = std::string(title) + " | " + std::string(filter) + ":";
  for (const auto& extension : extensions) shown += " " + extension;
  shown += " | " + std::string(proposed_name);
  std::lock_guard lock(mutex_);
  dialogs_.push_back(std::move(shown));
  return next_choice_locked();
}

void Recorder::queue_choices(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  // Appended after answers still waiting from an earlier call. An entry of none is a cancelled
  // dialog, not a gap.
  for (auto& answer : answers) queued_.push_back(std::move(answer));
}

// The caller must hold `mutex_`. The folder, file and save dialogs share one queue, so answers are
// used up in the order the dialogs open, whatever their type. Once it is empty, the standing
// choice is given again and again without being used up.
std::optional<std::string> Recorder::next_choice_locked() {
  if (queued_.empty()) return chosen_;
  auto answer = std::move(queued_.front());
  queued_.pop_front();
  return answer;
}

void Recorder::script_linkedin(LinkedInScript script) {
  std::lock_guard lock(mutex_);
  linkedin_ = std::move(script);
}

std::expected<void, std::string> Recorder::linkedin_window(const LinkedInWindowSetup& setup, bool visible) {
  std::lock_guard lock(mutex_);
  // `linkedin_visible_` has three states: none is no window, false a hidden one, true a shown one.
  // Without a window this builds one and keeps the setup; with one, the new setup is ignored.
  // Asking for a hidden window when one exists changes nothing and logs nothing, so a shown window
  // is not hidden again.
  if (!linkedin_visible_) {
    linkedin_setup_ = setup;
    linkedin_visible_ = visible;
    linkedin_address_ = setup.first_address;
    linkedin_log_.push_back(visible ? "build shown" : "build hidden");
  } else if (visible) {
    linkedin_visible_ = true;
    linkedin_log_.push_back("show");
  }
  return {};
}

std::optional<bool> Recorder::linkedin_visible() {
  std::lock_guard lock(mutex_);
  return linkedin_visible_;
}

std::optional<std::string> Recorder::linkedin_address() {
  std::lock_guard lock(mutex_);
  // The last address is kept after a close, so it is held back here while there is no window.
  if (!linkedin_visible_) return std::nullopt;
  return linkedin_address_;
}

std::expected<void, std::string> Recorder::linkedin_load(std::string_view address) {
  std::function<std::string(std::string_view)> shows;
  {
    std::lock_guard lock(mutex_);
    // Checked before logging, so a load without a window leaves no "load" entry.
    if (!linkedin_visible_) return std::unexpected(std::string("LinkedIn's window closed"));
    linkedin_log_.push_back("load " + std::string(address));
    // The function is copied out and called after the lock ends, so a script may call the recorder
    // itself; the mutex isn't recursive and would deadlock.
    shows = linkedin_.shows;
  }
  std::string shown = shows ? shows(address) : std::string(address);
  std::lock_guard lock(mutex_);
  // Set after the script has run, so a script that asks for the address still sees the page
  // before.
  linkedin_address_ = std::move(shown);
  return {};
}

std::expected<void, std::string> Recorder::linkedin_evaluate(std::string_view expression,
                                                             std::function<void(std::optional<std::string>)> done) {
  std::function<std::optional<std::string>(std::string_view)> answer;
  {
    std::lock_guard lock(mutex_);
    // Logged even without a window, unlike a load.
    linkedin_log_.push_back("eval " + std::string(expression));
    if (linkedin_visible_) answer = linkedin_.answer;
  }
  // Runs `done` before returning, on the caller's thread and with the mutex released. It gets none
  // when there is no window, no script, or the script itself answers none.
  done(answer ? answer(expression) : std::nullopt);
  return {};
}

std::expected<void, std::string> Recorder::linkedin_close() {
  std::lock_guard lock(mutex_);
  // Closing twice logs one "close". The setup stays readable afterwards.
  if (linkedin_visible_) linkedin_log_.push_back("close");
  linkedin_visible_.reset();
  return {};
}

std::vector<std::string> Recorder::linkedin_log() const {
  std::lock_guard lock(mutex_);
  return linkedin_log_;
}

std::optional<LinkedInWindowSetup> Recorder::linkedin_setup() const {
  std::lock_guard lock(mutex_);
  return linkedin_setup_;
}

void Recorder::set_linkedin_open(std::optional<bool> visible) {
  std::lock_guard lock(mutex_);
  // Neither logs nor touches the setup and address, so a window opened this way shows the last
  // address, or an empty one if nothing was loaded.
  linkedin_visible_ = visible;
}

}  // namespace pemrik_desktop::testing
