#include "pemrik_desktop/window/origin.hpp"

namespace pemrik_desktop::window {

bool shows_origin(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

}  // namespace pemrik_desktop::window
