// Running a piece of work on the window's main loop from a command's worker thread and
// waiting for it: the clipboard and the dialogs live on the main loop alone.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace pemrik_desktop::window {

// Runs the work on the main loop (at once when called there) and waits until it has run;
// "channel closed" when the loop dropped it without running it.
std::expected<void, std::string> on_main_loop(std::function<void()> work);

}  // namespace pemrik_desktop::window
