/*
 * Carries calls from the page to the dispatch function and events from the program to the page. A
 * call passes the origin and type checks in on_message, which wraps WebKit's reply object in a
 * Reply; whichever thread calls it, answer_now runs on the main thread. An event goes from emit
 * through the same on_main_thread helper to deliver, which passes it to the page's function as
 * arguments.
 */
#include "pemrik_desktop/window/bridge.hpp"

#include "pemrik_desktop/window/origin.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace pemrik_desktop::window {

namespace {

// The function the page defines to receive events (src/bridge/ipc.ts).
constexpr const char* kDeliverEvent = "if (typeof window.__pemrikEvent === 'function') window.__pemrikEvent(name, payload);";

// A call waiting for its answer; answered on the main thread, then freed.
struct Pending {
  // Both are owned references, released by the destructor.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ~Pending() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

void answer_now(Pending& pending, const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Error:
      webkit_script_message_reply_return_error_message(pending.reply, answer.body.c_str());
      return;
    case Answer::Kind::Bytes: {
      JSCValue* array = jsc_value_new_typed_array(pending.context, JSC_TYPED_ARRAY_UINT8, answer.body.size());
      gsize length = 0;
      void* data = jsc_value_typed_array_get_data(array, &length);
      // The copy is skipped for an empty body, when there may be no buffer to write to.
      if (length > 0) std::memcpy(data, answer.body.data(), std::min<gsize>(length, answer.body.size()));
      webkit_script_message_reply_return_value(pending.reply, array);
      g_object_unref(array);
      return;
    }
    case Answer::Kind::Value: {
      // JSON text holds no NUL byte.
      JSCValue* text = jsc_value_new_string(pending.context, answer.body.c_str());
      webkit_script_message_reply_return_value(pending.reply, text);
      g_object_unref(text);
      return;
    }
  }
}

// Runs `work` on the main thread: at once when called there, else from its event loop.
template <typename Work>
void on_main_thread(Work work) {
  // Moved to the heap because the work may run after this function has returned; the destroy
  // callback frees it in either case.
  auto* held = new Work(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        // Makes the work run once, whether it was invoked directly or from the loop.
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, std::string origin) : view_(view), origin_(std::move(origin)) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  // Connected before the handler is registered, so no call can arrive without a listener.
  g_signal_connect(manager, "script-message-with-reply-received::invoke", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "invoke", nullptr);
}

bool Bridge::shows_app() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && shows_origin(uri, origin_);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // Checked for each call, since the view may have moved to another page since the bridge was
  // installed. Returning TRUE tells WebKit that the reply is taken care of.
  if (!self->shows_app()) {
    webkit_script_message_reply_return_error_message(reply, "Only Pemrik's own page can call its commands.");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "A command call must be JSON text.");
    return TRUE;
  }
  // WebKit lends the reply and the context only for this callback, while the answer may come
  // later, so a reference to each is taken. The shared pointer lets copies of the Reply refer to
  // one Pending.
  auto pending = std::make_shared<Pending>(webkit_script_message_reply_ref(reply),
                                           JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  Reply answer = [pending](Answer given) {
    on_main_thread([pending, given = std::move(given)] { answer_now(*pending, given); });
  };
  if (!self->dispatch_) {
    answer(Answer::error("Pemrik is still starting."));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  const std::string message(text ? text : "");
  g_free(text);
  self->dispatch_(message, std::move(answer));
  return TRUE;
}

// Success means only that the event was accepted: deliver may still drop it, and a script failure
// is just printed to stderr.
std::expected<void, std::string> Bridge::emit(std::string_view event, std::string_view payload_json) {
  std::string name(event);
  std::string payload(payload_json);
  // GVariant strings must be valid UTF-8 without NUL bytes; JSON text from outside is mended.
  for (std::string* text : {&name, &payload}) {
    // With an explicit length, g_utf8_make_valid replaces NUL bytes as well as malformed sequences
    // with U+FFFD, so the text isn't cut short at a NUL when deliver passes it on as a C string.
    if (text->find('\0') != std::string::npos || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      char* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
      *text = valid;
      g_free(valid);
    }
  }
  on_main_thread([this, name = std::move(name), payload = std::move(payload)] { deliver(name, payload); });
  return {};
}

void Bridge::deliver(const std::string& event, const std::string& payload) {
  // Tested here rather than in emit because the view may be used only on the main thread, and the
  // page may change while the event is queued.
  if (!shows_app()) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The new strings are floating references that the dictionary takes over, so they need no unref.
  g_variant_dict_insert_value(&arguments, "name", g_variant_new_string(event.c_str()));
  g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverEvent, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) {
          std::fprintf(stderr, "pemrik: an event did not reach the page: %s\n", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

}  // namespace pemrik_desktop::window
