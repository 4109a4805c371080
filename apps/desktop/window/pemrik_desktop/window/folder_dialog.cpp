#include "pemrik_desktop/window/folder_dialog.hpp"

namespace pemrik_desktop::window {
namespace {

// Runs the dialog: the chosen item's path (its address when it has no local path), or none.
std::optional<std::string> run_chooser(GtkFileChooserNative* dialog) {
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* item = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!item) item = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    if (item) chosen.emplace(item);
    g_free(item);
  }
  g_object_unref(dialog);
  return chosen;
}

// "*.[jJ][pP][gG]" for "jpg": GTK 3's patterns tell case apart, file names of photos don't.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      pattern += c;
      continue;
    }
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    pattern += '[';
    pattern += lower;
    pattern += static_cast<char>(lower - 'a' + 'A');
    pattern += ']';
  }
  return pattern;
}

// Offers only files with one of the extensions, under the filter's name; every file when none.
void add_filter(GtkFileChooserNative* dialog, std::string_view filter, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return;
  GtkFileFilter* only = gtk_file_filter_new();
  gtk_file_filter_set_name(only, std::string(filter).c_str());
  for (const auto& extension : extensions) gtk_file_filter_add_pattern(only, any_case_pattern(extension).c_str());
  // The chooser takes the filter's floating reference.
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), only);
}

}  // namespace

std::optional<std::string> choose_folder(GtkWindow* parent, std::string_view title) {
  const std::string heading(title);
  return run_chooser(
      gtk_file_chooser_native_new(heading.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel"));
}

GtkFileChooserNative* open_dialog(GtkWindow* parent, std::string_view title, std::string_view filter,
                                  const std::vector<std::string>& extensions) {
  const std::string heading(title);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(heading.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  add_filter(dialog, filter, extensions);
  if (!extensions.empty()) {
    // A file the filter leaves out can still be chosen: an export renamed, or one that is
    // not its usual kind.
    GtkFileFilter* every = gtk_file_filter_new();
    gtk_file_filter_set_name(every, "All files");
    gtk_file_filter_add_pattern(every, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), every);
  }
  return dialog;
}

std::optional<std::string> choose_file(GtkWindow* parent, std::string_view title, std::string_view filter,
                                       const std::vector<std::string>& extensions) {
  return run_chooser(open_dialog(parent, title, filter, extensions));
}

std::optional<std::string> choose_save(GtkWindow* parent, std::string_view title, std::string_view filter,
                                       const std::vector<std::string>& extensions, std::string_view proposed_name) {
  const std::string heading(title);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(heading.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  add_filter(dialog, filter, extensions);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::string(proposed_name).c_str());
  // A name that is taken is given only once the person agreed to replace that file.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  return run_chooser(dialog);
}

}  // namespace pemrik_desktop::window
