// The LinkedIn window on GTK 3 and WebKitGTK: a second view with its own web context (web data
// and cookies kept under the user's data folder, so the member stays signed in between runs),
// its own user-content manager holding only the page script (no command bridge, no app scheme:
// LinkedIn's pages never reach the program), its downloads caught for the LinkedIn sync, and
// links off LinkedIn's site sent to the user's browser. The main window owns it and works it on
// the main loop for the commands' worker threads.
#pragma once

#include "pemrik_desktop/app_handle.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop::window {

class LinkedInWindow {
public:
  // Makes the web context, kept for the process; main thread only, like every member.
  explicit LinkedInWindow(const LinkedInWindowSetup& setup);
  ~LinkedInWindow();
  LinkedInWindow(const LinkedInWindow&) = delete;
  LinkedInWindow& operator=(const LinkedInWindow&) = delete;

  // Builds the window, hidden, at its first address when there is none.
  void build();
  void show();
  bool visible() const;
  // False once the window was destroyed (closed by the member or by `close`).
  bool alive() const { return window_ != nullptr; }
  std::string address() const;
  void load(const std::string& address);
  void evaluate(const std::string& expression, std::function<void(std::optional<std::string>)> done);
  void close();

private:
  LinkedInWindowSetup setup_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace pemrik_desktop::window
