// The app handle of the in-process tests: it keeps every event and title it is given, in the
// order they came, and can be told to fail every delivery.
#pragma once

#include "pemrik_desktop/app_handle.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_desktop::testing {

struct Event {
  std::string name;
  std::string payload;  // JSON text
  bool operator==(const Event&) const = default;
};

class Recorder final : public AppHandle {
public:
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override;
  std::expected<void, std::string> set_title(std::string_view window, std::string_view title) override;

  std::vector<Event> events() const;
  // The events named so, in order.
  std::vector<Event> events(std::string_view name) const;
  std::size_t event_count() const;
  // Waits (up to the patience) until at least `count` events have come; false if they didn't.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5)) const;
  // (window, title) pairs, in order.
  std::vector<std::pair<std::string, std::string>> titles() const;
  // Every later delivery fails (and is still recorded).
  void fail_deliveries(bool fail);

  // A clipboard and a folder dialog the test scripts: the files copied last, the URI list a
  // paste reads, and the dialog's answer (cancelled when none).
  std::expected<void, std::string> copy_files(const std::vector<std::string>& paths) override;
  std::optional<std::string> clipboard_uri_list() override;
  std::expected<std::optional<std::string>, std::string> choose_folder(std::string_view title) override;
  // The file dialog answers with the same scripted choice; it is noted in `dialogs` as
  // "{title} | {filter}: {extensions joined by spaces}".
  std::expected<std::optional<std::string>, std::string> choose_file(std::string_view title, std::string_view filter,
                                                                     const std::vector<std::string>& extensions) override;
  std::vector<std::string> copied_files() const;
  void set_clipboard(std::optional<std::string> uri_list);
  void set_chosen_folder(std::optional<std::string> folder);
  // The titles of the dialogs shown, in order.
  std::vector<std::string> dialogs() const;
  // Files opened and items revealed, in order, as "open {path}" and "reveal {path}".
  std::expected<void, std::string> open_file(std::string_view path) override;
  std::expected<void, std::string> reveal(std::string_view path) override;
  std::vector<std::string> shown() const;

  // The save dialog, noted in `dialogs` as "{title} | {filter}: {extensions} | {proposed name}".
  std::expected<std::optional<std::string>, std::string> choose_save(std::string_view title, std::string_view filter,
                                                                     const std::vector<std::string>& extensions,
                                                                     std::string_view proposed_name) override;
  // Answers for the next dialogs, one each in order, before the scripted choice is used again.
  void queue_choices(std::vector<std::optional<std::string>> answers);
  // A LinkedIn window the test scripts. `answer` answers each evaluation (none: the window
  // went away); a load makes the view show `shows(address)`, the address itself by default.
  // Every step is noted in `linkedin_log` as "build hidden", "build shown", "show", "load
  // {address}", "eval {expression}" and "close".
  struct LinkedInScript {
    std::function<std::optional<std::string>(std::string_view expression)> answer;
    std::function<std::string(std::string_view address)> shows;
  };
  void script_linkedin(LinkedInScript script);
  std::expected<void, std::string> linkedin_window(const LinkedInWindowSetup& setup, bool visible) override;
  std::optional<bool> linkedin_visible() override;
  std::optional<std::string> linkedin_address() override;
  std::expected<void, std::string> linkedin_load(std::string_view address) override;
  std::expected<void, std::string> linkedin_evaluate(std::string_view expression,
                                                     std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, std::string> linkedin_close() override;
  std::vector<std::string> linkedin_log() const;
  // The setup of the last build; none before one.
  std::optional<LinkedInWindowSetup> linkedin_setup() const;
  // The member closed the window, or opened it themselves.
  void set_linkedin_open(std::optional<bool> visible);

private:
  std::optional<std::string> next_choice_locked();
  std::deque<std::optional<std::string>> queued_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::pair<std::string, std::string>> titles_;
  bool failing_ = false;
  std::vector<std::string> copied_;
  std::optional<std::string> clipboard_;
  std::optional<std::string> chosen_;
  std::vector<std::string> dialogs_;
  std::vector<std::string> shown_;
  LinkedInScript linkedin_;
  std::optional<bool> linkedin_visible_;
  std::string linkedin_address_;
  std::vector<std::string> linkedin_log_;
  std::optional<LinkedInWindowSetup> linkedin_setup_;
};

}  // namespace pemrik_desktop::testing
