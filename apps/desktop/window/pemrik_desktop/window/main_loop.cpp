/*
 * Hands a callable to the thread that owns GLib's default main context and blocks the caller until
 * it has run. A caller already on that thread runs it directly, since waiting there for its own
 * queued job would never end.
 */
#include "pemrik_desktop/window/main_loop.hpp"

#include <glib.h>

#include <future>
#include <memory>

namespace pemrik_desktop::window {

std::expected<void, std::string> on_main_loop(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return {};
  }
  // The promise lives with the job alone: a job the loop drops unrun breaks it.
  auto done = std::make_shared<std::promise<void>>();
  // Taken first, because the lambda below moves the promise pointer away.
  auto finished = done->get_future();
  auto* job = new std::function<void()>([work = std::move(work), done = std::move(done)] {
    work();
    done->set_value();
  });
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  try {
    finished.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("channel closed"));
  }
  return {};
}

}  // namespace pemrik_desktop::window
