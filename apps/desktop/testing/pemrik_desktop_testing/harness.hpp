// The in-process harness of every desktop command test: a temporary drive folder, a
// `Desktop` over it with the event recorder and a manual clock, and `call(name, args)`, which
// gives the answer, whether it came before the dispatcher returned, and the events sent
// meanwhile. At the end it checks that every call was answered exactly once.
#pragma once

#include "pemrik_desktop/answer.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop_testing/manual_clock.hpp"
#include "pemrik_desktop_testing/recorder.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::testing {

// The shared temporary folder; an encrypted drive still mounted below it is unmounted before
// the folder is removed.
class TempFolder : public pemrik_core::testing::TempFolder {
public:
  TempFolder();
  ~TempFolder();
};

struct Called {
  Answer answer;
  bool before_return = false;  // answered within the call, before the dispatcher returned
  std::vector<Event> events;   // sent between the call and its answer
};

// A call that may not be answered yet.
class Pending {
public:
  // Waits (up to the patience) for the answer; a test failure and an error answer if none comes.
  Called wait(std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
  bool answered() const;

private:
  friend class Harness;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class Harness {
public:
  struct Options {
    // Make a drive in the folder first (`Drive::create`); otherwise the folder doesn't exist.
    bool make_drive = true;
    Hooks hooks;
    // Bodies put in place of (or beside) the build's own.
    std::vector<std::pair<std::string, Body>> bodies;
    // Workers of the pool that run at once.
    std::size_t workers = 4;
    // The secret store; one in memory, empty at the start, when none is given.
    std::shared_ptr<const pemrik_secrets::SecretStore> secrets;
  };

  // Options with no drive made first.
  static Options no_drive();

  Harness();
  explicit Harness(Options options);
  // Stops the desktop, finishes every task, then checks each call was answered once.
  ~Harness();

  // Calls the command and waits for its answer.
  Called call(std::string_view name, std::string_view args_json = "{}");
  // Calls the command and returns at once.
  Pending start(std::string_view name, std::string_view args_json = "{}");
  // The same through the page's message form {"cmd", "args"}.
  Called call_message(std::string_view message_json);

  // The drive folder (inside the temporary folder; it may not exist).
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& folder() const { return temp_.path(); }
  pemrik_core::Drive drive() const;
  // The real file of a drive path (shown form) in the drive folder.
  std::filesystem::path real(std::string_view drive_path) const;
  // Changes the drive's settings.
  void edit(const std::function<void(pemrik_core::config::Config&)>& change) const;

  Desktop& desktop() { return *desktop_; }
  AppState& state() { return desktop_->state(); }
  Recorder& app() { return app_; }
  ManualClock& clock() { return clock_; }

private:
  Pending begin(std::string_view name, const std::function<void(Reply)>& send);

  TempFolder temp_;
  std::filesystem::path root_;
  Recorder app_;
  ManualClock clock_;
  std::vector<std::shared_ptr<Pending::Shared>> calls_;
  std::unique_ptr<Desktop> desktop_;
};

}  // namespace pemrik_desktop::testing

namespace pemrik_desktop {
// How GoogleTest shows an answer.
void PrintTo(const Answer& answer, std::ostream* out);
}  // namespace pemrik_desktop
