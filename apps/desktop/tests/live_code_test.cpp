// A GitHub account's code read live over the command-line MCP mode, as an AI app reads it: the
// real pemrik-desktop with PEMRIK_ENDPOINTS pointing at the scripted GitHub fake, which
// serves a repository made by git, and the token in a real Secret Service.
#include "github_repo.hpp"
#include "mcp_session.hpp"

#include "pemrik_sync/secrets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Joins the text parts of a tool answer without separators. An answer that isn't an object, or has
// no content, gives an empty string, and a part without text adds nothing.
std::string text_of(const json& result) {
  std::string text;
  if (result.is_object())
    for (const auto& part : result.value("content", json::array())) text += part.value("text", "");
  return text;
}

class KeyringLiveCode : public ::testing::Test {
protected:
  // The order counts: the fake must be up before its address goes into the endpoints file, and the
  // settings, that file and the token must all be in place before call() starts the desktop.
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    ASSERT_TRUE(fake_.ready());
    // The word given here is the one the grep of the test below looks for.
    fake_.script(repo_.routes("parse"));
    fs::create_directories(drive_.path() / ".pemrik");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before a desktop can read it.
    std::ofstream(drive_.path() / ".pemrik" / "config.toml") << R"(version = 1

[[vault]]
id = "work"
name = "Work"

[[client]]
id = "a"
name = "App A"
allow = ["/work"]

[[connection]]
provider = "github"
account = "Ada"
vault = "work"
services = ["code"]
)";
    std::ofstream(drive_.path().parent_path() / endpoints_name()) << json{{"github_api", fake_.base()}}.dump();
    // The key has the account in lower case ("ada"), while the settings and the paths keep "Ada".
    ASSERT_TRUE(keychain_.set("github:ada", "token-1"));
  }
  // GoogleTest also runs this after a skipped SetUp, and one test removes the token itself, so the
  // result is ignored.
  void TearDown() override { (void)keychain_.remove("github:ada"); }

  fs::path endpoints() const { return drive_.path().parent_path() / endpoints_name(); }
  // Named after the drive's own folder, so each drive gets its own file beside it and not inside
  // it: a drive folder "x" gives "x-endpoints.json".
  std::string endpoints_name() const { return drive_.path().filename().string() + "-endpoints.json"; }
  // Asks all the calls in turn of one desktop, so texts[i] answers calls[i]. The endpoints file is
  // deleted at the end, so a test can use this once per SetUp.
  std::vector<std::string> call(const std::vector<std::pair<std::string, json>>& calls) {
    pemrik_desktop::testing::Session session(drive_.path(), {"PEMRIK_ENDPOINTS=" + endpoints().string()});
    std::vector<std::string> texts;
    for (const auto& [tool, arguments] : calls) texts.push_back(text_of(session.call(tool, arguments)));
    fs::remove(endpoints());
    return texts;
  }
  static bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  pemrik_sync::testing::ScriptedFake fake_;
  pemrik_sync::testing::GitHubRepo repo_;
  pemrik_core::testing::TempFolder drive_{"pemrik-live-code"};
  pemrik_sync::secrets::Keychain keychain_;
};

TEST_F(KeyringLiveCode, RepositoriesAreListedReadSearchedAndFound) {
  const std::string code = "/work/github/Ada/code";
  const auto texts = call({{"ls", {{"path", code + "/octo/hello"}}},
                           {"cat", {{"path", code + "/octo/hello/src/main.rs"}}},
                           {"cat", {{"path", code + "/octo/hello/big.txt"}}},
                           {"grep", {{"pattern", "parse"}, {"path", code + "/octo/hello"}}},
                           {"find", {{"path", code + "/octo/hello/docs"}, {"sort", "newest"}}}});
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_TRUE(holds(texts[0], "README.md")) << texts[0];
  EXPECT_TRUE(holds(texts[0], "src")) << texts[0];
  EXPECT_TRUE(holds(texts[1], "fn main() { parse(); }")) << texts[1];
  EXPECT_TRUE(holds(texts[2], "(file, 1.0 MB \u2014 open it on GitHub)")) << texts[2];
  EXPECT_TRUE(holds(texts[3], "docs/guide.md")) << texts[3];
  EXPECT_TRUE(holds(texts[3], "How to parse the config.")) << texts[3];
  // Files of the code folder carry no times, so newest first finds none of them, and
  // asks GitHub nothing for it.
  EXPECT_EQ(texts[4], "Nothing found.");
  // The fake's record of requested paths shows what the answers can't: big.txt was described by
  // its size without its content being fetched, and of the five calls just one led to a code
  // search.
  std::size_t big = 0, searches = 0;
  for (const auto& path : fake_.paths()) {
    big += path == "/repos/octo/hello/contents/big.txt" ? 1 : 0;
    searches += path == "/search/code" ? 1 : 0;
  }
  EXPECT_EQ(big, 0u);
  EXPECT_EQ(searches, 1u);
}

TEST_F(KeyringLiveCode, ADeletedTokenReadsAsExpired) {
  // Removed before the desktop starts, so it finds the account in the settings but no token for
  // it.
  ASSERT_TRUE(keychain_.remove("github:ada"));
  const auto texts = call({{"cat", {{"path", "/work/github/Ada/code/octo/hello/README.md"}}}});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(holds(texts[0], "the GitHub sign-in has expired or was revoked \u2014 connect the account again"))
      << texts[0];
}

}  // namespace
