// The window mode's process as its commands see it: the application state, the window's app
// handle, the worker pool, the clock, the hooks of the parts built apart and the command bodies.
// The window shell makes one at start and hands it every call; the tests make one per test.
#pragma once

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/bodies.hpp"
#include "pemrik_desktop/clock.hpp"
#include "pemrik_desktop/hooks.hpp"
#include "pemrik_desktop/pool.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace pemrik_desktop {

class Desktop {
public:
  struct Options {
    Options(std::filesystem::path root, AppHandle& app) : root(std::move(root)), app(&app) {}

    std::filesystem::path root;
    AppHandle* app;
    Clock* clock = &steady_clock();
    Hooks hooks;
    // The secret store; the desktop's cached keychain when none is given.
    std::shared_ptr<const pemrik_secrets::SecretStore> secrets;
    Bodies bodies = all_bodies();
    // Jobs that run at once while none waits; the most threads ever started.
    std::size_t workers = 8;
    std::size_t most_workers = 256;
  };

  explicit Desktop(Options options);
  // Stops the background loop, every wait on the clock and every running answer, then
  // finishes every task.
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  AppState& state() { return state_; }
  AppHandle& app() { return *app_; }
  Clock& clock() { return *clock_; }
  const Hooks& hooks() const { return hooks_; }
  const Bodies& bodies() const { return bodies_; }
  Pool& pool() { return pool_; }
  // Requested when the desktop goes away; long waits pass it to the clock.
  std::stop_token stopping() const { return stop_.get_token(); }

private:
  AppState state_;
  AppHandle* app_;
  Clock* clock_;
  Hooks hooks_;
  Bodies bodies_;
  std::stop_source stop_;
  Pool pool_;  // last: its workers finish before anything they use goes
};

}  // namespace pemrik_desktop
