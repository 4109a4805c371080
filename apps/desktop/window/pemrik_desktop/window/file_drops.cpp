/*
 * Turns GTK's drag signals for drags from other programs into events for the page, with one Drops
 * record per view as the shared state. Motion and drop handlers only ask for the file list; the
 * answer arrives later in on_data, which reads the asked field to tell whether it announces an
 * enter or completes a drop. A leave is held back until the main loop is idle, so that a following
 * motion or drop can cancel it.
 */
#include "pemrik_desktop/window/file_drops.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pemrik_desktop::window {

namespace {

enum class Asked { Nothing, Enter, Drop };

struct Drops {
  SendEvent send;
  Dropped dropped;
  // True from the first motion until the drop's data arrives or a held-back leave is sent.
  bool inside = false;
  Asked asked = Asked::Nothing;
  // Source id of the scheduled leave, zero when there is none; whoever removes the source or runs
  // it must reset this.
  guint pending_leave = 0;
};

// GTK knows the source widget only for drags begun in this program, so null marks a drag from
// elsewhere.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Addresses without a local path, such as an https link, are skipped, so the result can be empty.
// GTK gives null when the selection holds no URIs, and the loop allows for that.
std::vector<std::string> local_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* drops = static_cast<Drops*>(data);
  if (!from_outside(context)) return FALSE;
  if (drops->pending_leave) {
    g_source_remove(drops->pending_leave);
    drops->pending_leave = 0;
  }
  if (!drops->inside) {
    drops->inside = true;
    drops->asked = Asked::Enter;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (drops->asked != Asked::Enter) {
    // "drag-over" follows "drag-enter", which waits for the dragged paths
    drops->send("drag-over", drop_payload({}, x, y, gtk_widget_get_scale_factor(widget), false));
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* drops = static_cast<Drops*>(data);
  if (!from_outside(context)) return;
  // This signal has no return value to mark it handled, so it is stopped by name to keep the
  // view's own handler from running.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // A drop comes right after a leave; the page hears "drag-leave" only when none follows.
  if (drops->inside && !drops->pending_leave) {
    drops->pending_leave = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* drops = static_cast<Drops*>(data);
          drops->pending_leave = 0;
          drops->inside = false;
          drops->send("drag-leave", "{}");
          return G_SOURCE_REMOVE;
        },
        drops);
  }
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* drops = static_cast<Drops*>(data);
  if (!from_outside(context)) return FALSE;
  if (drops->pending_leave) {
    g_source_remove(drops->pending_leave);
    drops->pending_leave = 0;
  }
  drops->asked = Asked::Drop;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* drops = static_cast<Drops*>(data);
  if (!from_outside(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const int scale = gtk_widget_get_scale_factor(widget);
  const auto paths = local_paths(selection);
  if (drops->asked == Asked::Enter) {
    drops->send("drag-enter", drop_payload(paths, x, y, scale, true));
  } else if (drops->asked == Asked::Drop) {
    drops->inside = false;
    // The paths are handed over before the page hears of the drop, so a command the page sends in
    // reply finds them known.
    if (drops->dropped) drops->dropped(paths);
    drops->send("drag-drop", drop_payload(paths, x, y, scale, true));
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
  drops->asked = Asked::Nothing;
}

}  // namespace

std::string drop_payload(const std::vector<std::string>& paths, double x, double y, int scale, bool with_paths) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  if (with_paths) payload["paths"] = paths;
  // With a scale of 2, a pointer at x 120.5 is reported as 241.
  payload["position"] = {{"x", x * scale}, {"y", y * scale}};
  // File names on Linux need not be valid UTF-8, and a strict dump would throw on one; bad bytes
  // become the replacement character in the JSON only, while the dropped callback gets the
  // original bytes.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void take_file_drops(WebKitWebView* view, SendEvent send, Dropped dropped) {
  auto* drops = new Drops{std::move(send), std::move(dropped)};
  GtkWidget* widget = GTK_WIDGET(view);
  // The view is already a drag destination of its own; file lists join its targets.
  GtkTargetList* targets = gtk_drag_dest_get_target_list(widget);
  if (targets) gtk_target_list_add_uri_targets(targets, 0);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), drops);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), drops);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), drops);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), drops);
  // Ties the record's life to the view: it is deleted when the view is finalized or the key is set
  // again.
  g_object_set_data_full(G_OBJECT(view), "pemrik-drops", drops, [](gpointer data) { delete static_cast<Drops*>(data); });
}

}  // namespace pemrik_desktop::window
