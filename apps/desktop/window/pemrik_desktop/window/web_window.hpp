// The main window on GTK 3 and WebKitGTK: one web context whose data lives in the user's
// data and cache folders, the sandboxed web process, the page from the app scheme, the
// transparent title bar over the page's strip, the navigation rules, the command bridge and
// file drops. It is the app handle the commands send events through.
#pragma once

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/window/bridge.hpp"
#include "pemrik_desktop/window/file_drops.hpp"
#include "pemrik_desktop/window/linkedin_window.hpp"
#include "pemrik_desktop/window/window_context.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace pemrik_desktop::window {

struct WindowOptions {
  bool automation = false;  // WebDriver may drive the window (only with --automation)
};

class WebWindow final : public AppHandle {
public:
  // Call after gtk_init_check succeeded, on the main thread. `context` must outlive it.
  WebWindow(const WindowContext& context, WindowOptions options);

  // The commands' dispatch, set once the window exists (it is their app handle).
  void set_dispatch(Dispatch dispatch) { bridge_->set_dispatch(std::move(dispatch)); }
  // Told the paths of every file drop, on the main thread.
  void set_drop_listener(Dropped dropped) { dropped_ = std::move(dropped); }

  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override;
  std::expected<void, std::string> set_title(std::string_view window, std::string_view title) override;
  // The clipboard and the folder dialog, worked on the main loop for the calling worker.
  std::expected<void, std::string> copy_files(const std::vector<std::string>& paths) override;
  std::optional<std::string> clipboard_uri_list() override;
  std::expected<std::optional<std::string>, std::string> choose_folder(std::string_view title) override;
  std::expected<std::optional<std::string>, std::string> choose_file(std::string_view title, std::string_view filter,
                                                                     const std::vector<std::string>& extensions) override;
  std::expected<std::optional<std::string>, std::string> choose_save(std::string_view title, std::string_view filter,
                                                                     const std::vector<std::string>& extensions,
                                                                     std::string_view proposed_name) override;
  std::expected<void, std::string> open_file(std::string_view path) override;
  std::expected<void, std::string> reveal(std::string_view path) override;
  // The LinkedIn window, worked on the main loop for the calling worker.
  std::expected<void, std::string> linkedin_window(const LinkedInWindowSetup& setup, bool visible) override;
  std::optional<bool> linkedin_visible() override;
  std::optional<std::string> linkedin_address() override;
  std::expected<void, std::string> linkedin_load(std::string_view address) override;
  std::expected<void, std::string> linkedin_evaluate(std::string_view expression,
                                                     std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, std::string> linkedin_close() override;

  // Shows the window and loads the page.
  void show();

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

private:
  const WindowContext& context_;
  WindowOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  Dropped dropped_;
  // Made on first use; touched on the main loop alone.
  std::unique_ptr<LinkedInWindow> linkedin_;
};

}  // namespace pemrik_desktop::window
