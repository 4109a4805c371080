// Opening a sign-in page in the system browser: the desktop's default handler for the
// address's scheme, as the desktop environment has it set (GIO's default-application
// lookup), with no particular application named.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_sync {

// Nothing, or the system's reason why no browser could be started.
std::expected<void, std::string> open_in_browser(std::string_view address);

}  // namespace pemrik_sync
