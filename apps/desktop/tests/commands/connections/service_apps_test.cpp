// The service app commands through pemrik-cmd: what the status tells on a fresh drive and
// after the apps are set, the form checks of the client setters, Slack's secret kept in the
// secret store only, and a cancel with no sign-in waiting.
#include "connections_fixture.hpp"

#include "pemrik_desktop/commands/connections/service_apps.hpp"

#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace pemrik_desktop::testing {
namespace {

// The tests send JSON text to a command driver, compare the whole reply, which is an "ok" or an
// "error" object, and then read the settings back to see what was kept. Moving an older Slack
// secret is tested one level lower, by calling slack_client_secret with a secret store in memory.
// The keyring class starts a driver of its own and looks for the secret in the desktop's Secret
// Service and in config.toml. Its test runs only when PEMRIK_SECRET_SERVICE is set.
constexpr const char* kGoogleId = "123456789012-abcdefghij.apps.googleusercontent.com";

class ServiceApps : public ConnectionsTest {};

TEST_F(ServiceApps, TheStatusNamesWhatIsSetUpAndTheAddressesToRegister) {
  // Connected before the first status call, so that the connections list at the end of the reply
  // has one entry to show.
  connect("github:ann", "personal", {"repos"});
  // ordered_json keeps the keys as they came, so comparing the dump below also fixes the order of
  // the fields.
  auto status = nlohmann::ordered_json::parse(cmd().call("google_status"))["ok"];
  // The linkedin text is taken from the reply itself, so its wording is not tested, only that it
  // is a string in this place. It is spliced in as it stands and so must hold nothing that JSON
  // would escape.
  EXPECT_EQ(status.dump(),
            R"({"configured":false,"spotify_configured":false,"spotify_redirect_uri":"http://127.0.0.1:43821/callback",)"
            R"("slack_configured":false,"slack_redirect_uri":"http://localhost:43823/callback","slack_scopes":)"
            R"(["search:read.public","search:read.private","search:read.mpim","search:read.im","channels:history",)"
            R"("groups:history","mpim:history","im:history","users:read","users:read.email"],)"
            R"("telegram_configured":false,"linkedin":")" +
                status["linkedin"].get<std::string>() +
                R"(","connections":[{"provider":"github","account":"ann","vault":"personal","services":["repos"]}]})");
  // Blanks around both values, and the newline after the id, must be trimmed: the settings checked
  // below hold the bare id and "s3cret".
  EXPECT_EQ(cmd().call("set_google_client", std::string(R"({"clientId":"  )") + kGoogleId + R"(\n","clientSecret":" s3cret "})"),
            R"({"ok":null})");
  // Capital and small hex digits may be mixed in the 32 characters.
  EXPECT_EQ(cmd().call("set_spotify_client", R"({"clientId":"0123456789ABCDEF0123456789abcdef"})"), R"({"ok":null})");
  // A secret of blanks counts as none. It becomes nullopt in the settings, yet Slack is still
  // reported as configured.
  EXPECT_EQ(cmd().call("set_slack_client", R"({"clientId":"1234567890.1234567890","clientSecret":"   "})"), R"({"ok":null})");
  status = nlohmann::ordered_json::parse(cmd().call("google_status"))["ok"];
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["spotify_configured"], true);
  EXPECT_EQ(status["slack_configured"], true);
  const auto now = settings();
  EXPECT_EQ(now.google, (pemrik_core::config::GoogleApp{kGoogleId, "s3cret"}));
  EXPECT_EQ(now.slack, (pemrik_core::config::SlackApp{"1234567890.1234567890", std::nullopt}));
}

TEST_F(ServiceApps, ClientIdsOfTheWrongFormAreRefusedAndChangeNothing) {
  const std::string google = R"({"error":"That doesn't look like a Google OAuth client ID and secret."})";
  const std::string spotify =
      R"({"error":"That doesn't look like a Spotify Client ID (32 letters and numbers from your app's settings)."})";
  // Each row holds a reference to one of the two texts above, which must therefore outlive the
  // table. The Google rows try a blank secret, a wrong domain and an id with nothing before the
  // domain. The Spotify rows try 31 characters, 33 characters, 32 with a "g" that is no hex digit,
  // and an empty id.
  const struct {
    const char* command;
    std::string args;
    const std::string& answer;
  } cases[] = {
      {"set_google_client", std::string(R"({"clientId":")") + kGoogleId + R"(","clientSecret":"   "})", google},
      {"set_google_client", R"({"clientId":"123456789012-abcdefghij.apps.example.com","clientSecret":"s"})", google},
      {"set_google_client", R"({"clientId":"googleusercontent.com","clientSecret":"s"})", google},
      {"set_spotify_client", R"({"clientId":"0123456789abcdef0123456789abcde"})", spotify},
      {"set_spotify_client", R"({"clientId":"0123456789abcdef0123456789abcdef0"})", spotify},
      {"set_spotify_client", R"({"clientId":"0123456789abcdef0123456789abcdeg"})", spotify},
      {"set_spotify_client", R"({"clientId":""})", spotify},
  };
  for (const auto& one : cases) EXPECT_EQ(cmd().call(one.command, one.args), one.answer) << one.args;
  // Looked at once after the loop, as all the rows run on the same drive: a row that stored
  // something would show here.
  EXPECT_FALSE(settings().google);
  EXPECT_FALSE(settings().spotify);
}

// The Slack app's table may be kept before its id is entered; the Slack sign-in then asks
// for the id. An id of the wrong form is still refused by the settings' own check.
TEST_F(ServiceApps, ABlankSlackIdIsKeptAndAMalformedOneRefused) {
  EXPECT_EQ(cmd().call("set_slack_client", R"({"clientId":"12a.34","clientSecret":null})"),
            R"({"error":"invalid settings: the Slack Client ID looks like 1234567890.1234567890, not \"12a.34\""})");
  EXPECT_FALSE(settings().slack);
  EXPECT_EQ(cmd().call("set_slack_client", R"({"clientId":"  ","clientSecret":"   "})"), R"({"ok":null})");
  EXPECT_EQ(settings().slack, (pemrik_core::config::SlackApp{"", std::nullopt}));
  // Configured means here that the Slack table exists, not that it has an id to sign in with.
  EXPECT_EQ(nlohmann::json::parse(cmd().call("google_status"))["ok"]["slack_configured"], true);
}

// The steps build on each other. With no Slack app there is no secret. After the edit the first
// call returns the old secret, stores it under "slack-app:" and the client id, and empties the
// settings field. The last call can then find it only in the store.
TEST_F(ServiceApps, ASecretLeftInTheSettingsIsUsedAndMovedToTheSecretStore) {
  const pemrik_secrets::testing::MemorySecrets secrets;
  EXPECT_EQ(slack_client_secret(drive(), secrets).value(), std::nullopt);
  edit([](pemrik_core::config::Config& settings) {
    settings.slack = pemrik_core::config::SlackApp{"1234567890.1234567890", "older-secret"};
  });
  EXPECT_EQ(slack_client_secret(drive(), secrets).value(), "older-secret");
  EXPECT_EQ(secrets.get("slack-app:1234567890.1234567890").value(), "older-secret");
  EXPECT_EQ(settings().slack, (pemrik_core::config::SlackApp{"1234567890.1234567890", std::nullopt}));
  EXPECT_EQ(slack_client_secret(drive(), secrets).value(), "older-secret");
}

// Cancelling is answered like a success, so a caller need not know whether a sign-in is waiting.
TEST_F(ServiceApps, ACancelWithNoSignInWaitingDoesNothing) {
  EXPECT_EQ(cmd().call("cancel_sign_in"), R"({"ok":null})");
}

// Run by pemrik_desktop_keyring in a Secret Service of its own.
class KeyringServiceApps : public ConnectionsTest {
protected:
  // GTEST_SKIP returns from here, so the base SetUp does not run without the keyring session.
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    ConnectionsTest::SetUp();
  }
  // GoogleTest calls this after a skipped SetUp too, hence the same check. The account name holds
  // the client id used in the test below; if one changes, so must the other, or the secret stays
  // behind.
  void TearDown() override {
    if (std::getenv("PEMRIK_SECRET_SERVICE"))
      (void)std::system("secret-tool clear service org.pemrik.Desktop account slack-app:1234567890.1234567890");
  }
  // Built on the first call, when SetUp has already run, and kept so that later calls reach the
  // same driver. The fixture owns it.
  CommandDriver& keyring_cmd() {
    if (!driver_) driver_ = std::make_unique<CommandDriver>(root(), environment(), arguments(), false);
    return *driver_;
  }
  std::unique_ptr<CommandDriver> driver_;
};

TEST_F(KeyringServiceApps, TheSlackSecretGoesToTheSecretServiceOnly) {
  EXPECT_EQ(keyring_cmd().call("set_slack_client", R"({"clientId":" 1234567890.1234567890 ","clientSecret":" abc123secret "})"),
            R"({"ok":null})");
  std::string stored;
  // The output is read in pieces of up to 256 bytes. If the tool can't be started, stored stays
  // empty and the comparison below fails.
  if (FILE* pipe = ::popen("secret-tool lookup service org.pemrik.Desktop account slack-app:1234567890.1234567890", "r")) {
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) stored.append(buffer, got);
    ::pclose(pipe);
  }
  EXPECT_EQ(stored, "abc123secret");
  const auto file = pemrik_core::testing::read_file(root() / ".pemrik" / "config.toml");
  EXPECT_EQ(file.find("abc123secret"), std::string::npos) << file;
  // Finding the id proves that the app was written to this file, so the secret's absence is not
  // just that of an empty file.
  EXPECT_NE(file.find("1234567890.1234567890"), std::string::npos) << file;
}

}  // namespace
}  // namespace pemrik_desktop::testing
