// The window mode of pemrik-desktop: builds the window context, opens the display, shows
// the main window and runs its event loop for the life of the process.
#pragma once

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/window/bridge.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::window {

// What the window hands the commands: the page's calls, and the paths of file drops.
struct WindowCommands {
  Dispatch dispatch;
  std::function<void(const std::vector<std::string>& paths)> dropped;
};

// Makes the commands once the window (the app handle the commands send events through) exists.
using MakeDispatch = std::function<WindowCommands(AppHandle& app)>;

// The process's exit status: 0 when the window closed, 101 when the window mode could not
// start (no display among them). `args` are the process arguments; "--automation" lets
// WebDriver drive the window.
int run_window_mode(const std::vector<std::string_view>& args, const MakeDispatch& make_dispatch);

}  // namespace pemrik_desktop::window
