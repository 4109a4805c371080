/*
 * Offers a set of files on the GTK clipboard in three text forms built up front, and reads a file
 * list back as raw text. put_files hands a heap-allocated Offered to GTK, which calls give
 * whenever a program asks for one of the forms and forget once the offer is replaced. Reading goes
 * through contents, which waits for the clipboard owner's answer and copies the bytes out before
 * freeing it.
 */
#include "pemrik_desktop/window/clipboard.hpp"

#include <gtk/gtk.h>

#include <array>

namespace pemrik_desktop::window {
namespace {

// These numbers sit in the info field of the target table and come back as give's target argument,
// so four text target names share one form.
enum Target : guint { UriList, GnomeFiles, PlainText };

struct Offered {
  std::string uri_list;  // CR LF after each address
  std::string gnome;     // "copy", then one address a line
  std::string text;      // one path a line
};

void give(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data) {
  const auto* offered = static_cast<const Offered*>(data);
  const std::string& bytes = target == UriList ? offered->uri_list : target == GnomeFiles ? offered->gnome : offered->text;
  // GTK's text setter converts the UTF-8 text to the encoding of the requested target; the two
  // lists go out byte for byte.
  if (target == PlainText) {
    gtk_selection_data_set_text(selection, bytes.c_str(), static_cast<gint>(bytes.size()));
    return;
  }
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void forget(GtkClipboard*, gpointer data) { delete static_cast<Offered*>(data); }

std::optional<std::string> contents(GtkClipboard* clipboard, const char* target) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  if (!data) return std::nullopt;
  std::optional<std::string> out;
  const gint length = gtk_selection_data_get_length(data);
  // A negative length means the owner could not deliver the target. Zero gives an empty string,
  // which is not the same as none.
  if (length >= 0) out.emplace(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), static_cast<std::size_t>(length));
  gtk_selection_data_free(data);
  return out;
}

}  // namespace

std::expected<void, std::string> put_files(const std::vector<std::string>& paths) {
  auto* offered = new Offered{"", "copy", ""};
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // A path with no URI, such as a relative one, is left out and the rest are still offered.
    if (!uri) continue;
    offered->uri_list += std::string(uri) + "\r\n";
    offered->gnome += "\n" + std::string(uri);
    offered->text += (offered->text.empty() ? "" : "\n") + path;
    g_free(uri);
  }
  if (offered->uri_list.empty()) {
    delete offered;
    return std::unexpected(std::string("no valid files"));
  }
  static const std::array<GtkTargetEntry, 6> kTargets = {{
      {const_cast<gchar*>("text/uri-list"), 0, UriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, GnomeFiles},
      {const_cast<gchar*>("UTF8_STRING"), 0, PlainText},
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, PlainText},
      {const_cast<gchar*>("text/plain"), 0, PlainText},
      {const_cast<gchar*>("STRING"), 0, PlainText},
  }};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // GTK ignores both callbacks when this fails, so the data is deleted here; after a success it
  // belongs to forget.
  if (!gtk_clipboard_set_with_data(clipboard, kTargets.data(), kTargets.size(), give, forget, offered)) {
    delete offered;
    return std::unexpected(std::string("The clipboard didn't take the files."));
  }
  gtk_clipboard_set_can_store(clipboard, kTargets.data(), kTargets.size());
  return {};
}

std::optional<std::string> read_uri_list() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // An empty list counts as missing, so the second form gets its turn.
  if (auto list = contents(clipboard, "text/uri-list"); list && !list->empty()) return list;
  return contents(clipboard, "x-special/gnome-copied-files");
}

}  // namespace pemrik_desktop::window
