// The system's folder dialog over the main window (the desktop portal's when there is one,
// through GtkFileChooserNative). Main loop only: it waits for the user in a loop of its own.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop::window {

// The chosen folder's path (its address when it has no local path); none when cancelled.
std::optional<std::string> choose_folder(GtkWindow* parent, std::string_view title);

}  // namespace pemrik_desktop::window
