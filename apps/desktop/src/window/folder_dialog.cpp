/*
 * Runs the native folder chooser modally and gives its answer as a string, freeing what GTK handed
 * over.
 */
#include "pemrik_desktop/window/folder_dialog.hpp"

namespace pemrik_desktop::window {

std::optional<std::string> choose_folder(GtkWindow* parent, std::string_view title) {
  // GTK needs a zero-terminated title, which a string_view doesn't promise.
  const std::string heading(title);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(heading.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!folder) folder = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    if (folder) chosen.emplace(folder);
    // The string is the caller's to free; g_free accepts null.
    g_free(folder);
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace pemrik_desktop::window
