/*
 * Opens paths in other programs through GIO. One route looks up the default handler and launches
 * it with the path as a URI; the other asks the file manager over the session bus to select the
 * item, and on failure falls back to the first route with the parent folder. Both block the
 * calling thread while they ask.
 */
#include "pemrik_desktop/window/opener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace pemrik_desktop::window {
namespace {

// Takes ownership of the error and frees it, so the caller must not touch it afterwards; null
// gives "it failed".
std::string taken(GError* error) {
  std::string text = error && error->message ? error->message : "it failed";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::expected<void, std::string> open_with_default(std::string_view path) {
  const std::string file(path);
  GFile* handle = g_file_new_for_path(file.c_str());
  GError* error = nullptr;
  GAppInfo* app = g_file_query_default_handler(handle, nullptr, &error);
  gchar* uri = g_file_get_uri(handle);
  g_object_unref(handle);
  if (!app) {
    g_free(uri);
    return std::unexpected("No application here opens " + file + ": " + taken(error));
  }
  GList* uris = g_list_append(nullptr, uri);
  bool launched = false;
  if (G_IS_DESKTOP_APP_INFO(app)) {
    // One descriptor opened for reading and writing serves as the handler's input, output and
    // error.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
        G_DESKTOP_APP_INFO(app), uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nowhere,
        nowhere, nowhere, &error);
    if (nowhere >= 0) ::close(nowhere);
  } else {
    launched = g_app_info_launch_uris(app, uris, nullptr, &error);
  }
  // Frees the list's nodes only; the URI string is freed on its own.
  g_list_free(uris);
  g_free(uri);
  g_object_unref(app);
  if (!launched) return std::unexpected("Couldn't open " + file + ": " + taken(error));
  return {};
}

std::expected<void, std::string> show_in_file_manager(std::string_view path) {
  const std::string item(path);
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  // GLib converts absolute paths only, so a relative one stops here.
  if (!uri) return std::unexpected(item + " is not a path on this computer.");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus) {
    const gchar* items[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_free(uri);
  if (error) g_error_free(error);
  if (shown) return {};
  // No file manager on the bus: its folder, opened as any folder is.
  const auto folder = std::filesystem::path(item).parent_path();
  // For "/home/u/a.txt" this opens "/home/u".
  return open_with_default(folder.empty() ? item : folder.string());
}

}  // namespace pemrik_desktop::window
