// Which pages count as the app's own: the command bridge answers and the main view navigates
// only while they show.
#pragma once

#include <string_view>

namespace pemrik_desktop::window {

// Whether an address is a page of the app's origin (for example "pemrik://app"): the origin
// itself followed by "/" and anything.
bool shows_origin(std::string_view uri, std::string_view origin);

}  // namespace pemrik_desktop::window
