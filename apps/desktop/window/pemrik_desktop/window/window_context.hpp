// Everything the window is handed about the application at start: who it is, how the main
// window looks, the page's content policy and the embedded front end. Built once, before the
// event loop runs, and never changed.
#pragma once

#include "pemrik_desktop/window/asset_table.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_desktop::window {

inline constexpr std::string_view kProductName = "Pemrik";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "app.pemrik.desktop";

struct WindowSettings {
  std::string label = "main";
  std::string title = "Pemrik";
  int width = 1280;
  int height = 800;
  int min_width = 980;
  int min_height = 620;
  // #F8F9FB, the page's own title-strip grey
  double background[4] = {248 / 255.0, 249 / 255.0, 251 / 255.0, 1.0};
  int titlebar_height = 40;
};

struct WindowContext {
  WindowSettings window;
  const AssetTable* assets = nullptr;
  std::string page_policy;      // sent with every response of the app scheme
  std::string_view icon_png;    // the 32 × 32 window icon
  bool dev_server = false;      // the page comes from the development server instead
  std::string start_uri;
  std::string origin;
};

// The context of this build, or the sentence saying why it could not be made.
std::expected<WindowContext, std::string> build_window_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; the
// status 101 and its message when that thread cannot start or the building fails.
std::expected<WindowContext, int> build_window_context_on_thread();

}  // namespace pemrik_desktop::window
