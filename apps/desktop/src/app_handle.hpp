// The window as the desktop's commands, setup step and background loop see it: send an event
// to the front end, set a window's title. The window shell implements it on GTK and WebKitGTK;
// the tests use a recorder. Clipboard, file dialogs and the link opener join it with the
// commands that use them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_desktop {

class AppHandle {
public:
  virtual ~AppHandle() = default;

  // Sends the event with its payload (one JSON value as text) to the window; may be called
  // from any thread. The failure's sentence when it could not be delivered; every sender so
  // far ignores it.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;

  // Sets the title of the named window, when that window exists and shows the app's page.
  virtual std::expected<void, std::string> set_title(std::string_view window, std::string_view title) = 0;
};

}  // namespace pemrik_desktop
