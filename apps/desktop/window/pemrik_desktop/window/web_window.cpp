/*
 * Builds the main GTK window around one WebKit view and carries out what the commands ask of it.
 * The constructor sets up the web context, the view, its signal handlers, the bridge and the
 * widgets; show() then loads the start page. Calls that touch the clipboard, the dialogs or the
 * LinkedIn window go through on_main_loop(), so a worker waits while the main thread fills a local
 * variable captured by reference. A title change is posted without waiting, and opening or
 * revealing a path runs on the calling thread.
 */
#include "pemrik_desktop/window/web_window.hpp"

#include "pemrik_desktop/window/app_scheme.hpp"
#include "pemrik_desktop/window/clipboard.hpp"
#include "pemrik_desktop/window/folder_dialog.hpp"
#include "pemrik_desktop/window/main_loop.hpp"
#include "pemrik_desktop/window/opener.hpp"
#include "pemrik_desktop/window/origin.hpp"
#include "pemrik_desktop/window/file_drops.hpp"

#include "pemrik_core/user_folders.hpp"

#include <glib/gstdio.h>

#include <filesystem>
#include <optional>

#include <string>

namespace pemrik_desktop::window {

namespace {

// The min-height stands apart from the height given to transparent_titlebar(). A size request can
// only raise a widget's minimum, so a height below 40 has no effect until this number is lowered
// too.
constexpr const char* kTitlebarCss =
    "headerbar.pemrik-titlebar { background: none; border: none; box-shadow: none; min-height: 40px;"
    " padding: 0 10px; }"
    "headerbar.pemrik-titlebar button.titlebutton { margin: 0; }";

// The page's own data: "webview" in the program's data or cache folder.
std::string web_folder(const std::optional<std::filesystem::path>& program, const char* user_folder) {
  // The program's folder is used as it is, while the user's gets "Pemrik" in between:
  // "/home/u/.cache" becomes "/home/u/.cache/Pemrik/webview".
  return ((program ? *program : std::filesystem::path(user_folder) / "Pemrik") / "webview").string();
}

// Only the app's own pages load in the main view; every other address, and every new
// window, is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* origin = static_cast<const std::string*>(data);
  // TRUE tells WebKit the decision was settled here; FALSE leaves it to WebKit's default handling.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A request without an address is refused like a foreign one.
      if (uri && shows_origin(uri, *origin))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);  // never a download
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Returning null makes no new view, so a page that asks for a window gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Pressing the title bar moves the window; a double press maximizes or restores it.
gboolean on_titlebar_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(widget));
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // GDK sends the plain presses of a double click before this event, so the branch below has
  // already run for them.
  if (event->type == GDK_2BUTTON_PRESS) {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    return TRUE;
  }
  if (event->type == GDK_BUTTON_PRESS) {
    // The window manager takes over the drag from here; it needs the pointer in screen coordinates
    // and the time of the press.
    gtk_window_begin_move_drag(window, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* transparent_titlebar(int height) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kTitlebarCss, -1, nullptr);
  // The provider applies to the whole screen; the class name in the selectors keeps it to this
  // bar. The screen holds its own reference, so ours can go.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* bar = gtk_header_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "pemrik-titlebar");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);  // the desktop's buttons, in its order
  gtk_header_bar_set_has_subtitle(GTK_HEADER_BAR(bar), FALSE);
  gtk_widget_set_size_request(bar, -1, height);

  GtkWidget* handle = gtk_event_box_new();
  // Without a visible window the box paints nothing over the page but still receives the presses.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(handle), FALSE);
  gtk_widget_add_events(handle, GDK_BUTTON_PRESS_MASK);
  // Kept to the top strip: the default alignment would stretch the box over the whole page and
  // take its clicks.
  gtk_widget_set_valign(handle, GTK_ALIGN_START);
  gtk_widget_set_size_request(handle, -1, height);
  gtk_container_add(GTK_CONTAINER(handle), bar);
  g_signal_connect(handle, "button-press-event", G_CALLBACK(on_titlebar_press), nullptr);
  return handle;
}

// The stream reads the caller's bytes without copying them, so they must last until decoding ends,
// which is before this returns. The result is null when the bytes don't decode; otherwise the
// caller owns a reference.
GdkPixbuf* icon_from_png(std::string_view png) {
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return icon;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Pemrik");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // A driver that asks for a view is handed the main one rather than a new one, so it works on the
  // window the user sees.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) -> WebKitWebView* {
                     return WEBKIT_WEB_VIEW(view);
                   }),
                   view);
}

}  // namespace

// The order matters: the web context must be configured before the view is made from it, and the
// bridge needs the view. No page is loaded here, so the caller can still finish its setup before
// show().
WebWindow::WebWindow(const WindowContext& context, WindowOptions options)
    : context_(context), options_(options) {
  const std::string data = web_folder(pemrik_core::user_folders::data(), g_get_user_data_dir());
  const std::string cache = web_folder(pemrik_core::user_folders::cache(), g_get_user_cache_dir());
  // Mode 0700 gives the folders made here to this user alone.
  g_mkdir_with_parents(data.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // WebKit requires this before the context starts its first web process.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // With the development server the pages come over HTTP, so the scheme and the embedded assets
  // aren't needed.
  if (!context_.dev_server) register_app_scheme(web_context_, *context_.assets, context_.page_policy);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // These properties can be set only while the view is constructed, hence g_object_new with all of
  // them at once.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), view_);
  }

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, context_.dev_server);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  const auto& bg = context_.window.background;
  // Painted behind the page, so the window has the page's colour before anything has loaded.
  GdkRGBA background{bg[0], bg[1], bg[2], bg[3]};
  webkit_web_view_set_background_color(view_, &background);

  // The handler gets the address of the context's own string, not a copy, which is one reason the
  // context must outlive the window. The cast only fits GLib's pointer type; the handler reads it
  // as const.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<std::string*>(&context_.origin));
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);

  bridge_ = std::make_unique<Bridge>(view_, context_.origin);
  // Both callbacks capture this window, and the first one uses bridge_, so the bridge is made
  // before them.
  take_file_drops(
      view_, [this](std::string_view event, std::string_view payload) { (void)emit(event, payload); },
      [this](const std::vector<std::string>& paths) {
        // Empty until set_drop_listener() is called; drops before that skip the listener.
        if (dropped_) dropped_(paths);
      });

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, context_.window.title.c_str());
  gtk_window_set_default_size(window_, context_.window.width, context_.window.height);
  gtk_window_set_resizable(window_, TRUE);
  GdkPixbuf* icon = icon_from_png(context_.icon_png);
  // An icon that doesn't decode is left out, and the window opens without one.
  if (icon) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  // Client-side decoration without a title bar of its own: a title bar widget never shown.
  GtkWidget* no_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // Needed because show() calls gtk_widget_show_all(), which would otherwise reveal this
  // placeholder.
  gtk_widget_set_no_show_all(no_titlebar, TRUE);
  gtk_window_set_titlebar(window_, no_titlebar);

  // The minimum size is the view's own, so it holds without a window manager too.
  gtk_widget_set_size_request(GTK_WIDGET(view_), context_.window.min_width, context_.window.min_height);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  // Overlay children lie above the view without taking space from it, so the page reaches the top
  // edge beneath the bar.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), transparent_titlebar(context_.window.titlebar_height));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     // GTK complains when asked to quit while no loop runs, as when the window is
                     // destroyed before gtk_main().
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);
}

void WebWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  // Sends the keyboard to the page instead of a title bar button.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, context_.start_uri.c_str());
}

std::expected<void, std::string> WebWindow::emit(std::string_view event, std::string_view payload_json) {
  return bridge_->emit(event, payload_json);
}

// Success means the new title was handed over, not that it is already showing. Labels other than
// the main window's are an error.
std::expected<void, std::string> WebWindow::set_title(std::string_view window, std::string_view title) {
  if (window != context_.window.label) return std::unexpected("There is no window named " + std::string(window) + ".");
  // Copied because the caller's view may be gone by the time a queued callback runs.
  std::string text(title);
  // A null context means the default one: its owner runs the callback at once, other threads queue
  // it. The last argument frees the pair in either case.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<GtkWindow*, std::string>*>(data);
        gtk_window_set_title(pair->first, pair->second.c_str());
        return G_SOURCE_REMOVE;
      },
      new std::pair<GtkWindow*, std::string>(window_, std::move(text)),
      [](gpointer data) { delete static_cast<std::pair<GtkWindow*, std::string>*>(data); });
  return {};
}

std::expected<void, std::string> WebWindow::copy_files(const std::vector<std::string>& paths) {
  std::expected<void, std::string> copied;
  // Two results are kept apart: an error from the loop itself wins, otherwise the answer of
  // put_files() is returned.
  if (auto ran = on_main_loop([&] { copied = put_files(paths); }); !ran) return ran;
  return copied;
}

std::optional<std::string> WebWindow::clipboard_uri_list() {
  std::optional<std::string> list;
  // A clipboard that can't be reached holds nothing to paste.
  (void)on_main_loop([&] { list = read_uri_list(); });
  return list;
}

std::expected<std::optional<std::string>, std::string> WebWindow::choose_folder(std::string_view title) {
  std::optional<std::string> chosen;
  // The qualifier is needed, because inside the class the plain name finds this method and not the
  // free function. An error means the loop dropped the job; an empty optional inside a success
  // means nothing was chosen.
  if (auto ran = on_main_loop([&] { chosen = window::choose_folder(window_, title); }); !ran)
    return std::unexpected(ran.error());
  return chosen;
}

std::expected<std::optional<std::string>, std::string> WebWindow::choose_file(std::string_view title,
                                                                             std::string_view filter,
                                                                             const std::vector<std::string>& extensions) {
  std::optional<std::string> chosen;
  if (auto ran = on_main_loop([&] { chosen = window::choose_file(window_, title, filter, extensions); }); !ran)
    return std::unexpected(ran.error());
  return chosen;
}

std::expected<std::optional<std::string>, std::string> WebWindow::choose_save(std::string_view title,
                                                                             std::string_view filter,
                                                                             const std::vector<std::string>& extensions,
                                                                             std::string_view proposed_name) {
  std::optional<std::string> chosen;
  // Capturing by reference works because on_main_loop() returns only after the job has run or been
  // destroyed.
  if (auto ran = on_main_loop([&] { chosen = window::choose_save(window_, title, filter, extensions, proposed_name); });
      !ran)
    return std::unexpected(ran.error());
  return chosen;
}

std::expected<void, std::string> WebWindow::open_file(std::string_view path) { return open_with_default(path); }

std::expected<void, std::string> WebWindow::reveal(std::string_view path) { return show_in_file_manager(path); }

// The setup counts only on the first call, when the object is made; later calls keep that object
// and build() it again. With visible false nothing is hidden: a window already showing is left
// alone.
std::expected<void, std::string> WebWindow::linkedin_window(const LinkedInWindowSetup& setup, bool visible) {
  return on_main_loop([&] {
    if (!linkedin_) linkedin_ = std::make_unique<LinkedInWindow>(setup);
    linkedin_->build();
    if (visible) linkedin_->show();
  });
}

// Empty when there is no living window or the loop dropped the job, so a caller can tell "hidden"
// (false) from "gone".
std::optional<bool> WebWindow::linkedin_visible() {
  std::optional<bool> visible;
  (void)on_main_loop([&] {
    if (linkedin_ && linkedin_->alive()) visible = linkedin_->visible();
  });
  return visible;
}

std::optional<std::string> WebWindow::linkedin_address() {
  std::optional<std::string> address;
  (void)on_main_loop([&] {
    // The object outlives its window, so a non-null pointer alone doesn't prove there is a window
    // to ask.
    if (linkedin_ && linkedin_->alive()) address = linkedin_->address();
  });
  return address;
}

std::expected<void, std::string> WebWindow::linkedin_load(std::string_view address) {
  std::string target(address);
  bool loaded = false;
  if (auto ran = on_main_loop([&] {
        // Checked in the same job as the load, so no other main loop job can come between the two.
        // Returning early leaves loaded false, which becomes the error below, also when the window
        // was never made.
        if (!linkedin_ || !linkedin_->alive()) return;
        linkedin_->load(target);
        loaded = true;
      });
      !ran)
    return ran;
  if (!loaded) return std::unexpected(std::string("LinkedIn's window closed"));
  return {};
}

// The script's result goes to done, while the return value tells only whether the job ran. If the
// loop drops the job, done is not called and the caller has just the error.
std::expected<void, std::string> WebWindow::linkedin_evaluate(std::string_view expression,
                                                              std::function<void(std::optional<std::string>)> done) {
  std::string script(expression);
  return on_main_loop([&] {
    if (!linkedin_) {
      // Without a window the callback still gets an answer, so a caller waiting on it isn't left
      // hanging.
      done(std::nullopt);
      return;
    }
    linkedin_->evaluate(script, std::move(done));
  });
}

std::expected<void, std::string> WebWindow::linkedin_close() {
  return on_main_loop([&] {
    // The object is kept, so a later linkedin_window() builds from the first setup again. Closing
    // with no window counts as success.
    if (linkedin_) linkedin_->close();
  });
}

}  // namespace pemrik_desktop::window
