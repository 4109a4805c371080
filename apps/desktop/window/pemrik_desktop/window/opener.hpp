// Opening a file in its default application and showing an item in the file manager, for the
// window's app handle. The handler is started with its output going nowhere, so it never
// holds the window's standard output or error open; nothing is run through a shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_desktop::window {

// Opens the file (a real path) with the default application for its content type.
std::expected<void, std::string> open_with_default(std::string_view path);
// Asks the file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to show
// the item selected; without one, opens the folder that holds it.
std::expected<void, std::string> show_in_file_manager(std::string_view path);

}  // namespace pemrik_desktop::window
