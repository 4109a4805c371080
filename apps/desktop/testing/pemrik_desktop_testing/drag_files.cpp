// drag-files: drags files from a small window of its own onto a point of the screen, as a
// person drags them from a file manager, for the window flows under a virtual X server.
//   drag-files X Y FILE...
// It presses the pointer on its window with XTest, begins a GTK drag offering the files as a
// URI list, moves the pointer to X, Y and lets go only once the window under it has answered
// that it takes the drop, then waits for the drop to finish. Exit 0 when the drop was taken,
// 1 when it was refused or nothing answered, 2 for a wrong command line.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
  std::vector<std::string> uris;
  int x = 0;
  int y = 0;
  GdkDragContext* context = nullptr;
  bool accepted = false;
  bool ended = false;
  bool failed = false;
};

Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void pointer_to(int x, int y) {
  XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
  XFlush(display());
}

void button(bool down) {
  XTestFakeButtonEvent(display(), 1, down ? True : False, CurrentTime);
  XFlush(display());
}

// Runs the main loop until `done` or the time is up.
template <typename Done>
bool run_until(Done done, int ms) {
  const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  if (drag->context) return TRUE;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  drag->context = gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(event),
                                                  static_cast<int>(event->x), static_cast<int>(event->y));
  gtk_target_list_unref(targets);
  return TRUE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  std::vector<gchar*> uris;
  for (auto& uri : drag->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

void on_end(GtkWidget*, GdkDragContext*, gpointer data) { static_cast<Drag*>(data)->ended = true; }

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  drag->failed = true;
  std::fprintf(stderr, "drag-files: the drag failed (%d)\n", static_cast<int>(result));
  return TRUE;  // no animation back to the source
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: drag-files X Y FILE...\n");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  Drag drag;
  drag.x = std::atoi(argv[1]);
  drag.y = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "drag-files: not an absolute path: %s\n", argv[i]);
      return 2;
    }
    drag.uris.emplace_back(uri);
    g_free(uri);
  }

  // The source: a small window away from the drop point, in the screen's far corner.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), 40, 40);
  const int left = drag.x > 100 ? 0 : drag.x + 200;
  gtk_window_move(GTK_WINDOW(window), left, 0);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), &drag);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(on_data_get), &drag);
  g_signal_connect(window, "drag-end", G_CALLBACK(on_end), &drag);
  g_signal_connect(window, "drag-failed", G_CALLBACK(on_failed), &drag);
  gtk_widget_show(window);
  if (!run_until([&] { return gtk_widget_get_mapped(window); }, 5000)) return 1;
  gdk_display_sync(gdk_display_get_default());

  pointer_to(left + 20, 20);
  run_until([] { return false; }, 100);
  button(true);
  if (!run_until([&] { return drag.context != nullptr; }, 5000)) {
    std::fprintf(stderr, "drag-files: the drag did not begin\n");
    button(false);
    return 1;
  }
  // Moves in steps, as a hand does, then stays at the point, nudging the pointer now and then
  // (each motion asks the window under it again) until it says it takes the drop.
  const int from_x = left + 20;
  for (int step = 1; step <= 20; ++step) {
    pointer_to(from_x + (drag.x - from_x) * step / 20, 20 + (drag.y - 20) * step / 20);
    run_until([] { return false; }, 15);
  }
  const gint64 until = g_get_monotonic_time() + 10'000'000;
  for (int nudge = 0; !drag.failed; ++nudge) {
    if (gdk_drag_context_get_selected_action(drag.context) != 0) {
      drag.accepted = true;
      break;
    }
    if (g_get_monotonic_time() > until) break;
    pointer_to(drag.x + nudge % 2, drag.y);
    run_until([] { return false; }, 50);
  }
  if (!drag.accepted) {
    std::fprintf(stderr, "drag-files: the window at %d, %d did not take the drag\n", drag.x, drag.y);
    button(false);
    run_until([&] { return drag.ended; }, 2000);
    return 1;
  }
  button(false);
  if (!run_until([&] { return drag.ended; }, 10'000)) {
    std::fprintf(stderr, "drag-files: the drop did not finish\n");
    return 1;
  }
  return drag.failed ? 1 : 0;
}
