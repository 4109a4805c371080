// A GitHub account connected through pemrik-cmd by a pasted token, against the scripted
// GitHub fake (PEMRIK_ENDPOINTS points the engine there): GitHub is asked whose token it
// is, the connection is recorded with its parts once each, and a refused token is a sentence
// that records nothing.
#include "connections_fixture.hpp"

#include "scripted_fake.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_desktop::testing {
namespace {

using pemrik_sync::testing::answer;
using pemrik_sync::testing::route;

class GitHubConnect : public ConnectionsTest {
protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    ASSERT_TRUE(fake_.ready()) << "the GitHub fake did not start";
    pemrik_core::testing::write_file(endpoints(), nlohmann::json{{"github_api", fake_.base()}}.dump());
  }
  std::vector<std::string> environment() const override {
    auto env = CmdTest::environment();
    env.push_back("PEMRIK_ENDPOINTS=" + endpoints().string());
    return env;
  }
  std::filesystem::path endpoints() const { return temp_.path() / "endpoints.json"; }

  pemrik_sync::testing::ScriptedFake fake_;
};

TEST_F(GitHubConnect, ATokenIsAskedWhoseItIsAndTheAccountRecordedOnce) {
  fake_.script({route("/user", {answer(401, {{"message", "Bad credentials"}})})});
  EXPECT_EQ(cmd().call("connect_github", R"({"vault":"work","token":" bad "})"),
            R"({"error":"GitHub sign-in didn't finish: GitHub didn't accept that token"})");
  EXPECT_TRUE(settings().connection.empty());

  fake_.script({route("/user", {answer(200, {{"login", "Example-User"}})})});
  fake_.clear_log();
  EXPECT_EQ(cmd().call("connect_github", R"({"vault":"work","token":"   "})"), R"({"error":"Paste your GitHub token first."})");
  EXPECT_TRUE(fake_.log().empty()) << "a blank token asks GitHub nothing";

  const auto answered =
      nlohmann::json::parse(cmd().call("connect_github", R"({"vault":"work","token":" ghp_x ","services":["repos","gists","repos"]})"));
  ASSERT_TRUE(answered.contains("ok")) << answered;
  const auto now = settings();
  ASSERT_EQ(now.connection.size(), 1u);
  EXPECT_EQ(now.connection.front().provider, "github");
  EXPECT_EQ(now.connection.front().account, "Example-User");
  EXPECT_EQ(now.connection.front().vault, "work");
  EXPECT_EQ(now.connection.front().services, (std::vector<std::string>{"repos", "gists"}));
  // The token went to GitHub as a bearer, and the first sync ran.
  const auto log = fake_.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front()["path"], "/user");
  const auto& bearer = log.front()["authorization"];
  EXPECT_TRUE(bearer.is_string() && bearer.get<std::string>().ends_with(" ghp_x")) << bearer;
  EXPECT_EQ(events("sync-done").size(), 1u);
}

}  // namespace
}  // namespace pemrik_desktop::testing
