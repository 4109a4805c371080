// The command bridge between the page and the program. The page posts a call to the
// script-message handler "invoke" of the main view and gets a promise of the reply's JSON
// text (raw bytes arrive as a Uint8Array; a failure rejects with its sentence). Events go
// the other way as a function call whose name and JSON payload are arguments, never text
// pasted into a script. Both work only while the main view shows the app's own page.
#pragma once

#include "pemrik_desktop/answer.hpp"

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace pemrik_desktop::window {

// Hands a call, the page's JSON text as posted, to the commands. `reply` is called exactly
// once, from any thread; an unknown name is answered too.
using Dispatch = std::function<void(std::string_view message_json, Reply reply)>;

class Bridge {
public:
  // Installs the handler on the view's own user-content manager; calls are answered once a
  // dispatch is set.
  Bridge(WebKitWebView* view, std::string origin);
  void set_dispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Sends an event to the page; callable from any thread. Events sent while another page
  // shows are dropped.
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json);

  // Main thread only.
  bool shows_app() const;

private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void deliver(const std::string& event, const std::string& payload);

  WebKitWebView* view_;
  std::string origin_;
  Dispatch dispatch_;
};

}  // namespace pemrik_desktop::window
