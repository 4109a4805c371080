// The LinkedIn window's page script (page.js beside this file), embedded as text at build time.
#pragma once

#include <string_view>

namespace pemrik_desktop::linkedin {

extern const std::string_view kPageScript;

}  // namespace pemrik_desktop::linkedin
