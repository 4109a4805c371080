/*
 * Runs a separate web view with its own context, and decides where its links, popups and downloads
 * go. The constructor makes the context with its storage and download hooks, which outlast a
 * single window; build then creates the hidden window and view, and may be called again after a
 * close. The signal handlers get a pointer to the object's own copy of the setup and reach the
 * rest of the program through its callbacks. Destroying the window clears window_ and view_, and
 * the other members test these before acting.
 */
#include "pemrik_desktop/window/linkedin_window.hpp"

#include "pemrik_desktop/linkedin/bridge.hpp"

#include "pemrik_core/user_folders.hpp"

#include <glib/gstdio.h>

#include <filesystem>

#include <memory>

namespace pemrik_desktop::window {
namespace {

// Empty when the request has no address, so callers can compare the result without a null check.
std::string uri_of(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

// True for followed links only; redirects, form posts and moves made by a script are other
// navigation types and stay in the view wherever they lead.
bool clicked(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

// Links off LinkedIn's site open in the user's browser; no page opens a window of its own;
// what the view can't show is downloaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* setup = static_cast<const LinkedInWindowSetup*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      const std::string uri = uri_of(navigation);
      if (clicked(navigation) && !linkedin::under_site(uri, setup->site)) {
        // Only web addresses are passed on; an off-site link with another scheme is dropped
        // without opening anything.
        if (setup->open_elsewhere && (uri.starts_with("https://") || uri.starts_with("http://")))
          setup->open_elsewhere(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      const std::string uri = uri_of(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (!linkedin::under_site(uri, setup->site) && setup->open_elsewhere &&
          (uri.starts_with("https://") || uri.starts_with("http://")))
        setup->open_elsewhere(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // This is asked once the response headers are in, when the MIME type is known.
      if (webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_download(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Null refuses the page a new view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Marks set on the download object itself, so several downloads can run at once without a shared
// table. The first says the program chose the destination, the second that the download failed.
constexpr const char* kCaught = "pemrik-caught";
constexpr const char* kFailed = "pemrik-failed";

// FALSE leaves the choice of destination to WebKit. The download then carries no caught mark, and
// on_download_finished stays silent about it.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  const auto* setup = static_cast<const LinkedInWindowSetup*>(data);
  if (!setup->download_requested) return FALSE;
  const char* from = webkit_uri_request_get_uri(webkit_download_get_request(download));
  auto destination = setup->download_requested(suggested ? suggested : "", from ? from : "");
  if (!destination) return FALSE;
  // The conversion needs an absolute path; a relative one gives null and the download is not
  // caught.
  gchar* uri = g_filename_to_uri(destination->c_str(), nullptr, nullptr);
  if (!uri) return FALSE;
  // Without this, WebKit fails a download whose destination already exists.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_object_set_data(G_OBJECT(download), kCaught, GINT_TO_POINTER(1));
  return TRUE;
}

// Only leaves a mark, because WebKit emits "finished" after "failed" as well; reporting here would
// tell the program twice.
void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailed, GINT_TO_POINTER(1));
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  const auto* setup = static_cast<const LinkedInWindowSetup*>(data);
  if (!g_object_get_data(G_OBJECT(download), kCaught) || !setup->download_finished) return;
  // True means success: no failed mark was left on the download.
  setup->download_finished(g_object_get_data(G_OBJECT(download), kFailed) == nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

// Falls back to the user's cache directory when the core names none, giving for example
// ~/.cache/Pemrik/linkedin-web.
std::string cache_folder() {
  const auto program = pemrik_core::user_folders::cache();
  return ((program ? *program : std::filesystem::path(g_get_user_cache_dir()) / "Pemrik") / "linkedin-web").string();
}

using Done = std::function<void(std::optional<std::string>)>;

}  // namespace

// The setup is copied first because the signal handlers keep the address of setup_; that address
// holds since the class can be neither copied nor assigned.
LinkedInWindow::LinkedInWindow(const LinkedInWindowSetup& setup) : setup_(setup) {
  const std::string cache = cache_folder();
  // Mode 0700 keeps the session data readable by this user alone; folders that already exist keep
  // their mode.
  g_mkdir_with_parents(setup_.data_folder.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", setup_.data_folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  // WebKit wants this set before the context starts its first web process, so it comes ahead of
  // any view.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // Cookies are kept on disk, so the member stays signed in to LinkedIn between runs.
  gchar* cookies = g_build_filename(setup_.data_folder.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), &setup_);
}

void LinkedInWindow::build() {
  // A second call with a window open changes nothing. After a close it makes a new window on the
  // same context, so the cookies carry over.
  if (window_) return;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(setup_.script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Runs in the top frame only, before the page's own scripts.
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Context and content manager can be given only at construction, so both are passed as
  // properties here.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (!setup_.user_agent.empty()) webkit_settings_set_user_agent(settings, setup_.user_agent.c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), &setup_);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, setup_.title.c_str());
  gtk_window_set_default_size(window_, setup_.width, setup_.height);
  // The container takes over the view's floating reference, so the window owns the view from here
  // on.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Shows the view inside a window that itself stays hidden until show is called.
  gtk_widget_show(GTK_WIDGET(view_));
  // Runs however the window goes away, and clears both pointers so that alive turns false and no
  // member touches a destroyed widget.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* window = static_cast<LinkedInWindow*>(self);
                     window->window_ = nullptr;
                     window->view_ = nullptr;
                   }),
                   this);
  webkit_web_view_load_uri(view_, setup_.first_address.c_str());
}

LinkedInWindow::~LinkedInWindow() {
  if (window_) {
    // Disconnected first, so destroying the window doesn't call back into an object that is itself
    // being destroyed.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  // The context stays alive with its views' web processes until they are done with it.
  g_object_unref(context_);
}

void LinkedInWindow::show() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
  // Keys go straight to the page, without a click into it first.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool LinkedInWindow::visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

// Empty when there is no window or nothing has been loaded yet.
std::string LinkedInWindow::address() const {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void LinkedInWindow::load(const std::string& address) {
  if (view_) webkit_web_view_load_uri(view_, address.c_str());
}

// Calls done once: at once with none when there is no view, otherwise later from the main loop
// with the result as JSON. The expression 1+1 answers "2", and a string comes back with its
// quotes.
void LinkedInWindow::evaluate(const std::string& expression, Done done) {
  if (!view_) {
    done(std::nullopt);
    return;
  }
  // The answer comes on the main loop; a view that went away meanwhile answers an error.
  auto* pending = new Done(std::move(done));
  // The extra reference keeps the view valid if its window is closed before the answer comes; the
  // callback releases it at its end.
  g_object_ref(view_);
  webkit_web_view_evaluate_javascript(
      view_, expression.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy of the callback, so it is freed on both branches.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        auto* view = WEBKIT_WEB_VIEW(source);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
        // A widget outside any window is its own toplevel, so this is false once the window is
        // gone.
        const bool shown = gtk_widget_get_toplevel(GTK_WIDGET(view)) != GTK_WIDGET(view);
        if (!value) {
          if (error) g_error_free(error);
          // A script error answers null; a view without its window, nothing.
          (*done)(shown ? std::optional<std::string>("null") : std::nullopt);
        } else {
          // Gives null for a value JSON can't express, such as undefined, which is then answered
          // as "null".
          gchar* text = jsc_value_to_json(value, 0);
          (*done)(std::string(text ? text : "null"));
          g_free(text);
          g_object_unref(value);
        }
        g_object_unref(view);
      },
      pending);
}

void LinkedInWindow::close() {
  if (!window_) return;
  // A shown window gets the close request; a hidden one, never realized, can't take it.
  if (gtk_widget_get_realized(GTK_WIDGET(window_)))
    gtk_window_close(window_);
  else
    gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace pemrik_desktop::window
