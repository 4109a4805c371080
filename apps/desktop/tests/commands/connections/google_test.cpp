// A Google account connected through pemrik-cmd against Google's OAuth endpoints faked by
// oauth2-mock-server (PEMRIK_ENDPOINTS points the engine there), with a stand-in browser
// that follows the sign-in to its loopback callback: the connection is recorded, read live
// by default or copied with `fullCopy`, and its first sync's lines are the answer.
#include "connections_fixture.hpp"

#include "node_fake.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;

class GoogleConnect : public ConnectionsTest {
protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    ASSERT_TRUE(fake_.port()) << "the Google fake did not start";
    pemrik_core::testing::write_file(endpoints(), nlohmann::json{{"google_auth", fake_.url("/authorize")},
                                                                 {"google_token", fake_.url("/token")}}.dump());
    // Like xdg-open, it hands the address to a browser and returns at once.
    pemrik_core::testing::write_file(browser(), "#!/bin/sh\n(/usr/bin/curl -s -L --max-time 30 \"$1\" > /dev/null 2>&1) &\n");
    fs::permissions(browser(), fs::perms::owner_all);
    edit([](pemrik_core::config::Config& settings) {
      settings.google = pemrik_core::config::GoogleApp{"test-client.apps.googleusercontent.com", "test-secret"};
    });
  }
  std::vector<std::string> environment() const override {
    auto env = CmdTest::environment();
    env.push_back("PEMRIK_ENDPOINTS=" + endpoints().string());
    return env;
  }
  std::vector<std::string> arguments() const override {
    auto args = CmdTest::arguments();
    args.insert(args.end(), {"--opener", browser().string()});
    return args;
  }
  fs::path endpoints() const { return temp_.path() / "endpoints.json"; }
  fs::path browser() const { return temp_.path() / "browser"; }

  pemrik_core::testing::TempFolder fake_folder_{"pemrik-google-fake"};
  pemrik_sync::testing::NodeFake fake_{"fake-google.mjs", {"full", (fake_folder_.path() / "tokens.log").string()}};
};

TEST_F(GoogleConnect, TheAccountIsRecordedAndSyncedOnce) {
  const auto answer = nlohmann::json::parse(
      cmd().call("connect_google", R"({"vault":"work","services":["gmail","calendar","gmail"],"since":"2025-06-01"})"));
  ASSERT_TRUE(answer.contains("ok")) << answer;
  const auto now = settings();
  ASSERT_EQ(now.connection.size(), 1u);
  const auto& connection = now.connection.front();
  EXPECT_EQ(connection.account, "ann.example@example.com");
  EXPECT_EQ(connection.vault, "work");
  EXPECT_EQ(connection.services, (std::vector<std::string>{"gmail", "calendar"}));
  EXPECT_EQ(connection.live, (std::vector<std::string>{"gmail"}));
  EXPECT_EQ(connection.since, "2025-06-01");
  // The first sync ran: its line is the answer and was announced.
  const std::string lines = answer["ok"];
  EXPECT_TRUE(lines.starts_with("ann.example@example.com — ")) << lines;
  EXPECT_EQ(events("sync-done").size(), 1u);
  EXPECT_EQ(activity().front(), "connect Connected google account ann.example@example.com");

  // Connected again for a full copy: nothing is read live any more.
  ASSERT_TRUE(nlohmann::json::parse(cmd().call("connect_google", R"({"vault":"work","services":["gmail"],"fullCopy":true})"))
                  .contains("ok"));
  EXPECT_TRUE(settings().connection.front().live.empty());
  // Another vault is refused for the same account.
  EXPECT_EQ(cmd().call("connect_google", R"({"vault":"personal","services":["gmail"]})"),
            R"({"error":"This account is already connected in work. Use Move to vault in Connections to move its data first."})");
}

}  // namespace
}  // namespace pemrik_desktop::testing
