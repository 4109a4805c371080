// The system's folder and file dialogs over the main window (the desktop portal's when there
// is one, through GtkFileChooserNative). Main loop only: each waits for the user in a loop of
// its own.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::window {

// The chosen folder's path (its address when it has no local path); none when cancelled.
std::optional<std::string> choose_folder(GtkWindow* parent, std::string_view title);

// The file dialog that `choose_file` runs, not shown yet: its first filter offers the files
// with one of the extensions in any case, under the filter's name, and a second one "All
// files"; with no extensions it offers every file, with no filter. The caller owns it.
GtkFileChooserNative* open_dialog(GtkWindow* parent, std::string_view title, std::string_view filter,
                                  const std::vector<std::string>& extensions);

// The chosen file's path, offered first among files with one of the extensions, with "All
// files" to choose from (every file when none); none when cancelled.
std::optional<std::string> choose_file(GtkWindow* parent, std::string_view title, std::string_view filter,
                                       const std::vector<std::string>& extensions);

// The path to save to, with the proposed name filled in and a filter for the extensions;
// none when cancelled. A file already there is chosen only after the dialog asked whether to
// replace it and the person agreed.
std::optional<std::string> choose_save(GtkWindow* parent, std::string_view title, std::string_view filter,
                                       const std::vector<std::string>& extensions, std::string_view proposed_name);

}  // namespace pemrik_desktop::window
