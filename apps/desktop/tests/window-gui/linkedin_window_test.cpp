// The LinkedIn window in this process under a virtual X server, against a page server on
// loopback: the page script only in the top frame and no command bridge, links off the site
// handed to the browser while the view stays, and a download caught into the download folder.
#include <utility>

#include "pemrik_desktop/linkedin/bridge.hpp"
#include "pemrik_desktop/window/linkedin_window.hpp"

#include "pemrik_core_testing/loopback_server.hpp"

#include "private_home.hpp"
#include "spin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pemrik_desktop::window::LinkedInWindow;
using pemrik_desktop::window_testing::private_home;
using pemrik_desktop::window_testing::spin_until;
namespace linkedin = pemrik_desktop::linkedin;

namespace {

// Drives one real window through its whole life: load, script checks, a link off the site, a
// download and closing. The loopback server plays the site, and the setup callbacks join the
// window to the linkedin functions and to a list of addresses handed out. Answers from the page
// arrive through the main loop, so evaluate() and the waits spin it until a condition holds. The
// steps build on each other and must stay in this order.
class LinkedInWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    private_home();  // before GLib first reads them
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  }

  // The value of the expression as JSON text; none when the window went away.
  std::optional<std::string> evaluate(LinkedInWindow& window, const std::string& expression) {
    bool done = false;
    std::optional<std::string> text;
    // The answer comes in a callback run by the loop; spinning below turns that into a plain
    // return value.
    window.evaluate(expression, [&](std::optional<std::string> answer) {
      text = std::move(answer);
      done = true;
    });
    EXPECT_TRUE(spin_until([&] { return done; }));
    return text;
  }
};

TEST_F(LinkedInWindowTest, ThePageHasOnlyItsScriptLinksOffTheSiteGoToTheBrowserAndTheArchiveIsCaught) {
  pemrik_core::net::testing::LoopbackServer server([](pemrik_core::net::testing::Exchange& exchange) {
    // Only this target answers with an attachment, 4 + 18 = 22 bytes long; any other, /feed/
    // included, gets the page with the link and the frame.
    if (exchange.request.target == "/export")
      return exchange.respond(200, "PK\x05\x06" + std::string(18, '\0'),
                              {"Content-Type: application/zip",
                               "Content-Disposition: attachment; filename=\"Basic_LinkedInDataExport_1.zip\""});
    exchange.respond(200,
                     "<!doctype html><a id=out href='https://example.com/elsewhere'>out</a>"
                     "<iframe srcdoc='<p>inner</p>'></iframe>",
                     {"Content-Type: text/html"});
  });
  const std::string site = server.url("");
  const fs::path downloads = linkedin::download_folder();
  fs::create_directories(downloads);
  // Declared before the window, so it still exists whenever a callback of the window adds to it.
  std::vector<std::string> elsewhere;
  pemrik_desktop::LinkedInWindowSetup setup;
  setup.title = "LinkedIn — Pemrik";
  setup.first_address = site + "/feed/";
  setup.script = linkedin::page_script(site);
  setup.site = site;
  setup.data_folder = linkedin::data_folder().string();
  setup.download_folder = downloads.string();
  setup.download_requested = [&](std::string_view name, std::string_view from) -> std::optional<std::string> {
    auto path = linkedin::download_requested(downloads, name, from);
    return path ? std::optional<std::string>(path->string()) : std::nullopt;
  };
  setup.download_finished = linkedin::download_finished;
  setup.open_elsewhere = [&](std::string_view address) { elsewhere.emplace_back(address); };

  LinkedInWindow window(setup);
  window.build();
  ASSERT_TRUE(spin_until([&] {
    // The script's object may not exist yet on early polls; the fallback to false keeps the
    // expression valid until it does.
    return evaluate(window, "window.__pemrik ? window.__pemrik.state().loaded : false") == "true";
  }));
  EXPECT_FALSE(window.visible());
  // A srcdoc frame shares the page's origin, so the page may look inside it and undefined really
  // means the script is absent there.
  EXPECT_EQ(evaluate(window, "document.querySelector('iframe').contentWindow.__pemrik === undefined"), "true");
  EXPECT_EQ(evaluate(window, "!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.invoke)"),
            "true");

  evaluate(window, "document.getElementById('out').click()");
  ASSERT_TRUE(spin_until([&] { return !elsewhere.empty(); }));
  EXPECT_EQ(elsewhere, std::vector<std::string>{"https://example.com/elsewhere"});
  // The click must not have moved the view itself.
  EXPECT_EQ(window.address(), site + "/feed/");

  // The download record is shared state outside the window. Clearing it first means the wait below
  // can only end on this download's result.
  linkedin::download().record = linkedin::Download{};
  window.load(site + "/export");
  // Waits for any outcome, success or failure, so that a failed download shows up in the next
  // check and not as a timeout.
  ASSERT_TRUE(spin_until([&] { return linkedin::download().record.succeeded.has_value(); }));
  EXPECT_EQ(linkedin::download().record.succeeded, true);
  const fs::path caught = downloads / "Basic_LinkedInDataExport_1.zip";
  EXPECT_EQ(linkedin::download().record.path, caught);
  EXPECT_TRUE(fs::exists(caught));
  // Equality, not a mere bit test: the owner may read and write, and group and others get nothing.
  EXPECT_EQ(fs::status(caught).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  window.close();
  ASSERT_TRUE(spin_until([&] { return !window.alive(); }));
  // Once the window is gone the callback must still be called, with no value; otherwise evaluate()
  // would wait in vain.
  EXPECT_EQ(evaluate(window, "1"), std::nullopt);
}

}  // namespace
