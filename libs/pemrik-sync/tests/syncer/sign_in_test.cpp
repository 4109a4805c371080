// The Google sign-in end to end, as a user runs it: sync-driver in its own process, the real
// opener starting the default http handler of private XDG folders (a script that behaves as a
// browser tab), oauth2-mock-server as Google's endpoints, and the real Secret Service.
#include "pemrik_sync/oauth/listener.hpp"

#include "../node_fake.hpp"
#include "../sync_fixture.hpp"

#include "pemrik_core/config/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pemrik_sync {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kSignedIn = "You're signed in to Pemrik. You can close this tab and go back to the app.";
const std::string kAccount = "ann.example@example.com";

using Outcome = testing::Shell;
using testing::shell;

// Single quotes keep a folder name with spaces as one word of the shell line that `connect`
// builds; the path must not hold a single quote itself.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Adds private XDG folders and a Google fake to the drive fixture. The fake is started by
// `connect` and not by `SetUp`, because its mode differs from case to case.
class SignIn : public testing::SyncDriveTest {
protected:
  // GTEST_SKIP returns from here before the base `SetUp` has run, but gtest still calls `TearDown`
  // afterwards, which is why the same variable is tested there again.
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_sync_sign_in";
    SyncDriveTest::SetUp();
    edit([](pemrik_core::config::Config& s) { s.google = pemrik_core::config::GoogleApp{"test-client", "test-secret"}; });
    std::filesystem::create_directories(xdg_ / "data" / "applications");
    std::filesystem::create_directories(xdg_ / "config");
    // This folder stays empty and becomes XDG_DATA_DIRS, so desktop entries installed on the
    // machine can't supply a browser. The test without a browser depends on it.
    std::filesystem::create_directories(xdg_ / "system");
  }
  void TearDown() override {
    // The keyring outlives the temporary folder, so a token left here would still be found by the
    // next test that expects `secret()` to be empty. The status is dropped because a test may have
    // stored nothing.
    if (std::getenv("PEMRIK_SECRET_SERVICE")) (void)shell("secret-tool clear service org.pemrik.Desktop account google:" + kAccount);
  }
  // Makes the test browser the default handler of http addresses.
  void install_browser() {
    // The opener replaces %u with the address. Both files are needed: this one says how the script
    // is run, mimeapps.list makes it the default for http.
    write_file(xdg_ / "data/applications/pemrik-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" PEMRIK_SYNC_SOURCE
               "/tests/scripts/browser.sh %u\nMimeType=x-scheme-handler/http;\n");
    write_file(xdg_ / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=pemrik-test-browser.desktop\n");
  }
  // Runs one sign-in in its own process and returns its status and output. The fake has to start
  // first, because the endpoints file is written from the port it got; a second call replaces the
  // fake and rewrites that file.
  Outcome connect(const std::string& mode, const std::string& parts) {
    fake_.emplace("fake-google.mjs", std::vector<std::string>{mode, (folder_.path() / "tokens.log").string()});
    EXPECT_TRUE(fake_->port()) << "the Google fake did not start";
    write_file(folder_.path() / "endpoints.json",
               json{{"google_auth", fake_->url("/authorize")}, {"google_token", fake_->url("/token")}}.dump());
    const std::string env = "env XDG_DATA_HOME=" + quoted(xdg_ / "data") + " XDG_CONFIG_HOME=" + quoted(xdg_ / "config") +
                            " XDG_DATA_DIRS=" + quoted(xdg_ / "system") + " PEMRIK_BROWSER_LOG=" + quoted(pages_);
    // The trailing 2>&1 joins the error stream to `out`, which is where the tests of refused
    // sign-ins find the driver's sentence.
    return shell(env + " " PEMRIK_SYNC_DRIVER " --drive " + quoted(root()) + " --endpoints " +
                 quoted(folder_.path() / "endpoints.json") + " --sign-in-limit 30 connect-google personal " + parts +
                 " 2>&1");
  }
  std::string page(const std::string& name) { return read_file(pages_ / name); }
  // Gives an empty string when nothing is stored, which is how the tests tell that no token was
  // kept.
  std::string secret() {
    return shell("secret-tool lookup service org.pemrik.Desktop account google:" + kAccount).out;
  }
  // The fake's log holds one JSON document a line. A log that was never made reads as no requests,
  // since `getline` fails at once on a stream that didn't open.
  std::vector<json> token_requests() {
    std::vector<json> out;
    std::ifstream in(folder_.path() / "tokens.log");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  // The folders can be built from `folder_` here because the base class, which owns it, is
  // constructed before these members.
  std::filesystem::path xdg_ = folder_.path() / "xdg";
  std::filesystem::path pages_ = folder_.path() / "pages";
  // Optional so that a test can end one fake and start another in a different mode. Being the last
  // member it is destroyed first, while the folder its log is in still exists.
  std::optional<testing::NodeFake> fake_;
};

TEST_F(SignIn, ConnectsTheGrantedPartsAndStoresTheRefreshToken) {
  install_browser();
  // Gmail is named twice on purpose: the reply below lists it once. Calendar is granted too but
  // isn't among the live parts.
  const auto outcome = connect("full", "gmail drive calendar gmail");
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out, R"({"provider":"google","account":"ann.example@example.com","vault":"personal",)"
                         R"("services":["gmail","drive","calendar"],"live":["gmail","drive"],"recent_days":0})"
                         "\n");
  const auto now = settings();
  const auto* stored = now.connection_for("google", kAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->account, kAccount);
  const std::string token = secret();
  EXPECT_EQ(token.size(), 36u) << token;  // the fake's refresh token, a UUID

  // The browser asked for the icon and an earlier attempt's redirect first: both answered,
  // neither ended the wait.
  EXPECT_TRUE(page("favicon").starts_with("HTTP/1.1 404 Error\r\n")) << page("favicon");
  EXPECT_EQ(page("stale"), oauth::page(400, "This sign-in link has expired. Go back to Pemrik and try again."));
  EXPECT_EQ(page("redirect"), oauth::page(200, kSignedIn));
  const std::string location = page("location");
  EXPECT_TRUE(location.starts_with("http://127.0.0.1:")) << location;

  const auto requests = token_requests();
  // One request only: the expired redirect that came first must not have led to a code exchange.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["grant_type"], "authorization_code");
  EXPECT_EQ(requests[0]["client_secret"], "test-secret");
  // 43 characters is the shortest verifier PKCE allows, and what 32 bytes give in base64url
  // without padding.
  EXPECT_EQ(requests[0]["code_verifier"].get<std::string>().size(), 43u);
  EXPECT_EQ(requests[0]["redirect_uri"], location.substr(0, location.find('/', 7)));
}

// The cases share one account and build on each other. "partial" leaves gmail as the one live
// part, and "noscope" then shows drive granted but not live; run first, "noscope" would have no
// earlier connection to keep.
TEST_F(SignIn, WhatGoogleGrantsDecidesTheParts) {
  install_browser();
  struct Case { std::string mode; std::string services; std::string live; };
  const std::vector<Case> cases = {
      {"partial", R"(["gmail","calendar"])", R"(["gmail"])"},
      // A reply without scopes grants every part; reconnecting keeps the parts the account
      // already read live.
      {"noscope", R"(["gmail","drive","calendar"])", R"(["gmail"])"},
  };
  for (const auto& c : cases) {
    const auto outcome = connect(c.mode, "gmail drive calendar");
    ASSERT_EQ(outcome.status, 0) << c.mode << ": " << outcome.out;
    const auto connection = json::parse(outcome.out);
    EXPECT_EQ(connection["services"].dump(), c.services) << c.mode;
    EXPECT_EQ(connection["live"].dump(), c.live) << c.mode;
    fake_.reset();
  }
  // Reconnecting keeps the recent days of mail the account had.
  edit([](pemrik_core::config::Config& s) {
    // 30 differs from the 0 that a first sign-in reports, so a reconnect that reset the value
    // would be noticed.
    for (auto& c : s.connection) c.recent_days = 30;
  });
  const auto again = connect("full", "gmail");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(json::parse(again.out)["recent_days"], 30);
  // Three sign-ins to the same account leave one connection: a reconnect updates the entry instead
  // of adding another.
  EXPECT_EQ(settings().connection.size(), 1u);
}

// Each case ends with status 1 and one sentence. The keyring and the settings are checked inside
// the loop, so something stored by mistake is reported under the mode that stored it.
TEST_F(SignIn, RefusedAndIncompleteSignInsStoreNothing) {
  install_browser();
  struct Case { std::string mode; std::string parts; std::string said; };
  const std::vector<Case> cases = {
      {"nothing", "gmail drive", "Google sign-in didn't finish: Google didn't allow reading any of it \u2014 tick the "
                                 "boxes on the consent page"},
      {"norefresh", "gmail", "Google sign-in didn't finish: Google didn't return a long-lived sign-in; try again"},
      {"noemail", "gmail", "Google sign-in didn't finish: Google didn't say which account signed in"},
      {"declined", "gmail", "Google sign-in didn't finish: you declined"},
  };
  for (const auto& c : cases) {
    const auto outcome = connect(c.mode, c.parts);
    EXPECT_EQ(outcome.status, 1) << c.mode;
    EXPECT_EQ(outcome.out, "sync-driver: " + c.said + "\n") << c.mode;
    EXPECT_EQ(secret(), "") << c.mode;
    EXPECT_TRUE(settings().connection.empty()) << c.mode;
    fake_.reset();
  }
  // Read after the loop, so this is the page of "declined", the last case. Moving that case would
  // change which answer is compared here.
  EXPECT_EQ(page("redirect"), oauth::page(200, "Sign-in was cancelled. You can close this tab."));
}

// Leaves out `install_browser`, so the private XDG folders have no handler for http. Only the
// start of the sentence is compared, as the rest is the opener's own reason.
TEST_F(SignIn, WithoutABrowserTheSignInSaysSo) {
  const auto outcome = connect("full", "gmail");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.out.starts_with("sync-driver: Google sign-in didn't finish: couldn't open the browser: "))
      << outcome.out;
  // With no browser there was no consent and so no code to exchange.
  EXPECT_TRUE(token_requests().empty());
}

}  // namespace
}  // namespace pemrik_sync
