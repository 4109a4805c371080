// The window tests' way of waiting: the main loop keeps running (serving the page, the
// clipboard and the bus) until the condition holds or the time is up.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace pemrik_desktop::window_testing {

inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace pemrik_desktop::window_testing
