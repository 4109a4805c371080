#include "pemrik_desktop/window/window_mode.hpp"

#include "pemrik_desktop/window/web_window.hpp"
#include "pemrik_desktop/window/window_context.hpp"

#include "pemrik_core/user_folders.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace pemrik_desktop::window {

int run_window_mode(const std::vector<std::string_view>& args, const MakeDispatch& make_dispatch) {
  auto context = build_window_context_on_thread();
  if (!context) return context.error();

  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  // The web inspector's server is for WebDriver sessions alone.
  if (!automation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  g_set_prgname("pemrik-desktop");
  g_set_application_name("Pemrik");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running Pemrik: no display to open the window on\n");
    return 101;
  }

  // What earlier builds kept under "pemrik" moves into the program's folders before the page's
  // web data is opened there.
  pemrik_core::user_folders::move_from_old_name();

  // The window lives as long as the process: tasks may still send events through it.
  auto* window = new WebWindow(*context, WindowOptions{automation});
  // The page starts loading at once; its first call comes from the event loop, after the
  // commands are ready.
  window->show();
  auto commands = make_dispatch(*window);
  window->set_drop_listener(std::move(commands.dropped));
  window->set_dispatch(std::move(commands.dispatch));
  gtk_main();
  // No orderly shutdown: tasks and threads end with the process.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace pemrik_desktop::window
