/*
 * Hands an address to GIO and turns its failure into a NoBrowser error.
 */
#include "pemrik_sync/browser.hpp"

#include <gio/gio.h>

namespace pemrik_sync {

Status open_in_browser(std::string_view address) {
  // GIO needs a terminated string, which a string_view doesn't promise.
  const std::string text(address);
  GError* failed = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &failed)) return {};
  std::string reason = failed && failed->message ? failed->message : "no browser is set up on this computer";
  if (failed) g_error_free(failed);
  return fail(error::NoBrowser{std::move(reason)});
}

}  // namespace pemrik_sync
