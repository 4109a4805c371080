// Opening a sign-in page in the system browser: the desktop's default handler for the
// address's scheme, as the desktop environment has it set (GIO's default-application
// lookup), with no particular application named.
#pragma once

#include "pemrik_sync/error.hpp"

#include <functional>
#include <string_view>

namespace pemrik_sync {

// Opens an address in the user's browser; a failure's sentence goes into the sign-in's own.
using OpenBrowser = std::function<Status(std::string_view address)>;

// Nothing, or `error::NoBrowser` with the system's reason why no browser could be started.
Status open_in_browser(std::string_view address);

}  // namespace pemrik_sync
