// The main window in this process under a virtual X server: events reach the page intact
// through the bridge, whatever their payload holds, from any thread.
#include "pemrik_desktop/window/web_window.hpp"
#include "pemrik_desktop/window/window_context.hpp"

#include "private_home.hpp"
#include "spin.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace pemrik_desktop::window;
using pemrik_desktop::window_testing::private_home;
using pemrik_desktop::window_testing::spin_until;

namespace {

// The value of a script in the page, as text; none when it threw.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
  struct Result {
    bool done = false;
    std::optional<std::string> text;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* result = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          result->text = text;
          g_free(text);
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        result->done = true;
      },
      &result);
  spin_until([&] { return result.done; });
  return result.text;
}

class WebWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    private_home();  // before GLib first reads them
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  }
};

}  // namespace

TEST_F(WebWindowTest, EventPayloadsArriveIntact) {
  auto context = build_window_context();
  ASSERT_TRUE(context) << context.error();
  WebWindow window(*context, {});
  window.set_dispatch([](std::string_view, pemrik_desktop::Reply reply) { reply(pemrik_desktop::Answer::null()); });
  window.show();
  ASSERT_TRUE(spin_until([&] {
    return !webkit_web_view_is_loading(window.view()) &&
           evaluate(window.view(), "typeof window.__pemrikEvent") == std::optional<std::string>("function");
  }));
  ASSERT_TRUE(evaluate(window.view(),
                       "const deliver = window.__pemrikEvent; window.__heard = [];"
                       "window.__pemrikEvent = (name, payload) => { window.__heard.push([name, payload]); deliver(name, payload); };"
                       "'ready'"));

  // One JSON string: quotes, backslashes, a closing script tag, U+2028 and U+2029, and a megabyte.
  std::string text = "say \"hi\" \\ \\\" </script><script>alert(1)</script> \xE2\x80\xA8 \xE2\x80\xA9 '${x}' ";
  text += std::string(1 << 20, 'x');
  const std::string payload = nlohmann::json(text).dump();
  std::thread sender([&] { ASSERT_TRUE(window.emit("sync-done", payload)); });
  sender.join();
  ASSERT_TRUE(spin_until([&] { return evaluate(window.view(), "String(window.__heard.length)") == std::optional<std::string>("1"); }));
  EXPECT_EQ(evaluate(window.view(), "window.__heard[0][0]"), std::optional<std::string>("sync-done"));
  const auto heard = evaluate(window.view(), "window.__heard[0][1]");
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->size(), payload.size());
  EXPECT_TRUE(*heard == payload);
  // and the page's own reading of it gives back the text
  const auto parsed = evaluate(window.view(), "JSON.parse(window.__heard[0][1])");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(*parsed == text);
  gtk_widget_destroy(GTK_WIDGET(window.gtk_window()));
}
