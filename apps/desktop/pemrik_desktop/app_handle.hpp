// The window as the desktop's commands, setup step and background loop see it: send an event
// to the front end, set a window's title. The window shell implements it on GTK and WebKitGTK;
// the tests use a recorder. The file clipboard and the file and folder dialogs are worked on the
// window's main loop; a handle without a window refuses them.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

// How the LinkedIn window is built: what it shows first, how it looks, its page script, where
// its web data and downloads live, and the handlers the window shell calls.
struct LinkedInWindowSetup {
  std::string label = "linkedin";
  std::string title;
  std::string first_address;
  int width = 1040;
  int height = 800;
  // What the site is told the browser is; empty keeps WebKit's own name for itself.
  std::string user_agent;
  // Injected into every top-level document before the site's own scripts.
  std::string script;
  // The site (scheme, host and port) whose pages the window may show; others open in the browser.
  std::string site;
  std::string data_folder;
  std::string download_folder;
  // A download the page starts: its destination, or none to keep the shell's proposal. Given
  // the proposed file name and the download's address.
  std::function<std::optional<std::string>(std::string_view name, std::string_view address)> download_requested;
  // A download that ended, and whether it succeeded.
  std::function<void(bool succeeded)> download_finished;
  // Opens an address off the site in the user's browser.
  std::function<void(std::string_view address)> open_elsewhere;
};

class AppHandle {
public:
  virtual ~AppHandle() = default;

  // Sends the event with its payload (one JSON value as text) to the window; may be called
  // from any thread. The failure's sentence when it could not be delivered; every sender so
  // far ignores it.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;

  // Sets the title of the named window, when that window exists and shows the app's page.
  virtual std::expected<void, std::string> set_title(std::string_view window, std::string_view title) = 0;

  // Puts the files (real paths, at least one) on the clipboard as the file manager copies
  // them: a URI list, the GNOME copied-files list and the paths as plain text.
  virtual std::expected<void, std::string> copy_files(const std::vector<std::string>& paths) {
    (void)paths;
    return std::unexpected(std::string(kNoWindow));
  }
  // The clipboard's URI list as text (GNOME's copied-files list with its first line), or none
  // when it holds no files.
  virtual std::optional<std::string> clipboard_uri_list() { return std::nullopt; }
  // Shows the system's folder dialog with the title and waits for the user; none when the
  // dialog was cancelled. Called from a worker thread, never the main loop.
  virtual std::expected<std::optional<std::string>, std::string> choose_folder(std::string_view title) {
    (void)title;
    return std::unexpected(std::string(kNoWindow));
  }
  // Shows the system's dialog for opening one file, offering under the filter's name only
  // files with one of the extensions (any case), or every file when there are none; none when
  // cancelled. Called from a worker thread, never the main loop.
  virtual std::expected<std::optional<std::string>, std::string> choose_file(std::string_view title,
                                                                             std::string_view filter,
                                                                             const std::vector<std::string>& extensions) {
    (void)title;
    (void)filter;
    (void)extensions;
    return std::unexpected(std::string(kNoWindow));
  }

  // Shows the system's save dialog with the title, offering the proposed file name and, under
  // the filter's name, files with one of the extensions; the path chosen, or none when
  // cancelled. The dialog asks before it gives the path of a file that exists, so such a path
  // is one the person agreed to replace. Called from a worker thread, never the main loop.
  virtual std::expected<std::optional<std::string>, std::string> choose_save(std::string_view title,
                                                                             std::string_view filter,
                                                                             const std::vector<std::string>& extensions,
                                                                             std::string_view proposed_name) {
    (void)title;
    (void)filter;
    (void)extensions;
    (void)proposed_name;
    return std::unexpected(std::string(kNoWindow));
  }

  // Opens the file (a real path) in its default application; never runs it as a program.
  virtual std::expected<void, std::string> open_file(std::string_view path) {
    (void)path;
    return std::unexpected(std::string(kNoWindow));
  }
  // Shows the item (a real path) selected in the file manager, else opens its folder.
  virtual std::expected<void, std::string> reveal(std::string_view path) {
    (void)path;
    return std::unexpected(std::string(kNoWindow));
  }

  // The LinkedIn window, one per process; none of it exists without the window shell.
  // Builds it from the setup when there is none, shown or hidden as asked; an existing one is
  // shown and focused when `visible`, else left as it is.
  virtual std::expected<void, std::string> linkedin_window(const LinkedInWindowSetup& setup, bool visible) {
    (void)setup;
    (void)visible;
    return std::unexpected(std::string(kNoWindow));
  }
  // Whether the LinkedIn window is visible; none when there is no LinkedIn window.
  virtual std::optional<bool> linkedin_visible() { return std::nullopt; }
  // The address its view shows now; none without the window.
  virtual std::optional<std::string> linkedin_address() { return std::nullopt; }
  // Starts loading the address in it.
  virtual std::expected<void, std::string> linkedin_load(std::string_view address) {
    (void)address;
    return std::unexpected(std::string(kNoWindow));
  }
  // Evaluates the expression in its page; `done` is called once, from any thread, with the
  // value as JSON text, or none when the window or its document went away first.
  virtual std::expected<void, std::string> linkedin_evaluate(std::string_view expression,
                                                             std::function<void(std::optional<std::string>)> done) {
    (void)expression;
    (void)done;
    return std::unexpected(std::string(kNoWindow));
  }
  // Asks the LinkedIn window to close; nothing when there is none.
  virtual std::expected<void, std::string> linkedin_close() { return {}; }

  static constexpr std::string_view kNoWindow = "This needs the Pemrik window.";
};

}  // namespace pemrik_desktop
