/*
 * Gathers the front end's assets, its content policy, the icon and the start address into one
 * context, for either the development server or the embedded pages. The threaded variant runs the
 * same building on a larger stack, waits for it, and turns a failure into a printed message and an
 * exit status.
 */
#include "pemrik_desktop/window/window_context.hpp"

#include "pemrik_desktop/window/app_scheme.hpp"
#include "pemrik_desktop/window/content_policy.hpp"

#include <pthread.h>

#include <cstdio>
#include <optional>

extern "C" const unsigned char pemrik_window_icon[];
extern "C" const unsigned char pemrik_window_icon_end[];

namespace pemrik_desktop::window {

std::expected<WindowContext, std::string> build_window_context() {
  WindowContext context;
  context.assets = &kAssetTable;
  if (!find_asset(kAssetTable, "/index.html")) return std::unexpected("the embedded front end has no /index.html");
  context.page_policy = served_policy(page_script_hashes("/index.html"), kAssetTable.script_hashes);
  // A view of the bytes linked into the program, not a copy; the length is the distance between
  // the two symbols.
  context.icon_png = {reinterpret_cast<const char*>(pemrik_window_icon),
                      static_cast<std::size_t>(pemrik_window_icon_end - pemrik_window_icon)};
#ifdef PEMRIK_DEV_SERVER
  context.dev_server = true;
  context.start_uri = "http://localhost:1420/";
  // No trailing slash, unlike start_uri: shows_origin() expects the slash right after the origin.
  context.origin = "http://localhost:1420";
#else
  context.start_uri = kAppPage;
  context.origin = kAppOrigin;
#endif
  return context;
}

std::expected<WindowContext, int> build_window_context_on_thread() {
  struct Work {
    // Stays empty unless the thread stored a result, which is told apart from a stored error
    // below.
    std::optional<std::expected<WindowContext, std::string>> built;
  } work;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 8 shifted by 20 bits is 8388608 bytes.
  pthread_attr_setstacksize(&attributes, 8u << 20);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "pemrik-context");
        static_cast<Work*>(data)->built = build_window_context();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return std::unexpected(101);
  }
  // The thread writes into this function's local variable, so it must end before that is read or
  // goes away.
  pthread_join(thread, nullptr);
  if (!work.built || !*work.built) {
    std::fprintf(stderr, "pemrik: the generated window context failed during its creation: %s\n",
                 work.built ? work.built->error().c_str() : "the building thread gave nothing");
    return std::unexpected(101);
  }
  return std::move(**work.built);
}

}  // namespace pemrik_desktop::window
