// The file dialog an export is picked in, built under a virtual X server and not shown: the
// export's own filter in any letter case first, then "All files"; with no extensions, no
// filter at all.
#include "pemrik_desktop/window/folder_dialog.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

using pemrik_desktop::window::open_dialog;

namespace {

bool takes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  const std::string path = std::string("/tmp/") + name;
  info.filename = path.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

// The dialog's filters by name, each with the names it takes among the probes.
std::vector<std::pair<std::string, std::vector<std::string>>> filters_of(GtkFileChooserNative* dialog) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  for (GSList* item = list; item; item = item->next) {
    auto* filter = GTK_FILE_FILTER(item->data);
    std::vector<std::string> taken;
    for (const char* probe : {"chats.ZIP", "conversations.json", "letter.pdf"})
      if (takes(filter, probe)) taken.emplace_back(probe);
    out.emplace_back(gtk_file_filter_get_name(filter), std::move(taken));
  }
  g_slist_free(list);
  return out;
}

TEST(FileDialog, OffersTheExportsKindThenAllFiles) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  // The dialog talks to the session bus. That bus is the test run's own and ends before this
  // process does, which by default ends the process too: the shared connection is held here
  // for the process's life and told not to.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    g_dbus_connection_set_exit_on_close(bus, FALSE);
  GtkFileChooserNative* dialog = open_dialog(nullptr, "Choose your ChatGPT export", "ChatGPT", {"zip", "json"});
  using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(filters_of(dialog), (Filters{{"ChatGPT", {"chats.ZIP", "conversations.json"}},
                                         {"All files", {"chats.ZIP", "conversations.json", "letter.pdf"}}}));
  EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(dialog)), "Choose your ChatGPT export");
  g_object_unref(dialog);

  GtkFileChooserNative* any = open_dialog(nullptr, "Choose your photo export", "photo", {});
  EXPECT_TRUE(filters_of(any).empty());
  g_object_unref(any);
}

}  // namespace
