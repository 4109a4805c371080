// The ChatGPT sign-in as a user runs it: the Ask probe in its own process, the desktop's opener
// starting the default http handler of private XDG folders (a script that behaves as a
// browser tab), the Node fake of the service, and the real Secret Service. Afterwards the
// service's tokens are in the keyring and nowhere else.
#include "pemrik_sync/chatgpt/callback.hpp"
#include "pemrik_sync/chatgpt/credentials.hpp"
#include "pemrik_sync/oauth/listener.hpp"

#include "openai_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include <signal.h>

namespace pemrik_sync::chatgpt {
namespace {

using json = nlohmann::json;

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class ChatGptKeyring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_sync_chatgpt_keyring";
    std::filesystem::create_directories(xdg_ / "data" / "applications");
    std::filesystem::create_directories(xdg_ / "config");
    std::filesystem::create_directories(xdg_ / "system");
    use_browser("chatgpt-browser.sh");
    testing::write_file(xdg_ / "config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/http=pemrik-test-browser.desktop\n");
    fake_.emplace(folder_.path());
    ASSERT_TRUE(fake_->started()) << "the OpenAI fake did not start";
  }
  void TearDown() override {
    if (std::getenv("PEMRIK_SECRET_SERVICE")) (void)testing::shell("secret-tool clear service org.pemrik.Desktop account chatgpt:credentials");
  }
  // Makes the script of tests/scripts the default http handler.
  void use_browser(const std::string& script) {
    testing::write_file(xdg_ / "data/applications/pemrik-test-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" PEMRIK_SYNC_SOURCE "/tests/scripts/" +
                            script + " %u\nMimeType=x-scheme-handler/http;\n");
  }
  // Runs the probe over the requests, one a line; its answers in order.
  std::vector<json> probe(const std::vector<json>& requests) {
    std::string lines;
    for (auto request : requests) {
      if (!request.contains("store")) request["store"] = "keychain";
      request["service"] = {{"issuer", fake_->url("")}, {"api", fake_->url("/v1")}, {"registration_client_id", "public-app"}};
      lines += request.dump() + "\n";
    }
    testing::write_file(folder_.path() / "requests", lines);
    const std::string env = "env XDG_DATA_HOME=" + quoted(xdg_ / "data") + " XDG_CONFIG_HOME=" + quoted(xdg_ / "config") +
                            " XDG_DATA_DIRS=" + quoted(xdg_ / "system") + " PEMRIK_BROWSER_LOG=" + quoted(pages_);
    const auto run = testing::shell(env + " " PEMRIK_ASK_PROBE " < " + quoted(folder_.path() / "requests") + " 2> " +
                                    quoted(folder_.path() / "probe.stderr"));
    std::vector<json> out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  std::string stored_item() {
    return testing::shell("secret-tool lookup service org.pemrik.Desktop account chatgpt:credentials").out;
  }
  // Every file below the folder holding the text, but the keyring's own.
  std::vector<std::string> files_holding(const std::filesystem::path& top, const std::string& text) {
    std::vector<std::string> out;
    std::error_code failed;
    for (auto it = std::filesystem::recursive_directory_iterator(top, failed); !failed && it != decltype(it)(); it.increment(failed)) {
      if (!it->is_regular_file() || it->path().string().find("/keyrings/") != std::string::npos) continue;
      if (testing::read_file(it->path()).find(text) != std::string::npos) out.push_back(it->path().string());
    }
    return out;
  }

  testing::TempFolder folder_;
  std::filesystem::path xdg_ = folder_.path() / "xdg";
  std::filesystem::path pages_ = folder_.path() / "pages";
  std::optional<testing::OpenAiFake> fake_;
};

TEST_F(ChatGptKeyring, SignInRefreshAndSignOutKeepTheTokensInTheKeyringOnly) {
  const auto first = probe({{{"op", "chatgpt.sign_in"}, {"allow_plan", true}}, {{"op", "chatgpt.status"}}});
  ASSERT_EQ(first.size(), 2u);
  ASSERT_TRUE(first[0].contains("ok")) << first[0].dump();
  EXPECT_EQ(first[0]["ok"], json::parse(R"({"signed_in":true,"email":"ann@example.com","plan":true})"));
  EXPECT_EQ(first[1]["ok"], first[0]["ok"]);
  const std::string pages = testing::read_file(pages_ / "pages");
  EXPECT_EQ(pages.substr(pages.rfind("HTTP/1.1 ")), oauth::page(200, kSignedInPage));
  EXPECT_TRUE(testing::read_file(pages_ / "favicon").starts_with("HTTP/1.1 404 Error\r\n"));

  // The item is the record's compact JSON, keys in their order.
  const std::string item = stored_item();
  const auto record = read_credentials(item);
  ASSERT_TRUE(record) << item;
  EXPECT_EQ(item, to_json(*record));
  EXPECT_TRUE(std::regex_match(item, std::regex(R"(\{"client_id":"client-for-this-computer","host_id":"urn:uuid:[-0-9a-f]{36}",)"
                                                R"("email":"ann@example.com","subject":"user-1","id_token":"[-_.A-Za-z0-9]+",)"
                                                R"("access_token":"at-[-0-9a-f]+","refresh_token":"rt-[-0-9a-f]+",)"
                                                R"("expires_at":\d+,"scopes":\["openid","profile","email",)"
                                                R"("offline_access","resource.invoke","chatgpt.tokens.use.direct"\]\})")))
      << item;

  // A margin beyond the hour left refreshes; the models are asked with the new token.
  const auto second = probe({{{"op", "chatgpt.access_token_for"}, {"margin_s", 4000}}, {{"op", "chatgpt.models"}}});
  ASSERT_EQ(second.size(), 2u);
  ASSERT_TRUE(second[0].contains("ok")) << second[0].dump();
  const auto refreshed = read_credentials(stored_item());
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(second[0]["ok"]["token"], refreshed->access_token);
  EXPECT_NE(refreshed->access_token, record->access_token);
  EXPECT_EQ(second[1]["ok"].dump(), R"([["gpt-5","GPT-5"]])");

  const auto third = probe({{{"op", "chatgpt.sign_out"}}, {{"op", "chatgpt.status"}}});
  ASSERT_EQ(third.size(), 2u);
  EXPECT_TRUE(third[0].contains("ok")) << third[0].dump();
  EXPECT_EQ(third[1]["ok"], json::parse(R"({"signed_in":false,"email":null,"plan":false})"));
  EXPECT_EQ(stored_item(), R"({"client_id":"","host_id":")" + record->host_id +
                               R"(","email":null,"subject":"","id_token":"","access_token":"","refresh_token":"",)"
                               R"("expires_at":0,"scopes":[]})");

  // Nowhere else: not in the probe's standard error, the browser's pages, the test's folders
  // or the home folder of this session.
  for (const auto& token : {record->access_token, record->refresh_token, record->id_token, refreshed->refresh_token}) {
    EXPECT_EQ(testing::read_file(folder_.path() / "probe.stderr").find(token), std::string::npos);
    EXPECT_EQ(files_holding(pages_, token), std::vector<std::string>{});
    EXPECT_EQ(files_holding(xdg_, token), std::vector<std::string>{});
    EXPECT_EQ(files_holding(std::getenv("HOME"), token), std::vector<std::string>{});
  }
}

// The ids of the processes whose command line holds the text.
std::vector<int> processes_with(const std::string& text) {
  std::vector<int> out;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while its command line is read fails the read (ESRCH), which the
    // stream reports by throwing; it holds nothing any more.
    std::string line;
    try {
      line = testing::read_file(entry.path() / "cmdline");
    } catch (const std::ios_base::failure&) {
      continue;
    }
    if (line.find(text) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

TEST_F(ChatGptKeyring, HeadlessChromiumCompletesTheSignIn) {
  if (testing::shell("command -v chromium-headless-shell").out.empty()) GTEST_SKIP() << "chromium-headless-shell isn't installed";
  use_browser("chatgpt-chromium.sh");
  const auto answers = probe({{{"op", "chatgpt.sign_in"}, {"allow_plan", true}}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["ok"], json::parse(R"({"signed_in":true,"email":"ann@example.com","plan":true})")) << answers[0].dump();

  // The browser ends on its own once the callback's page has loaded, leaving no process of
  // its profile behind.
  const auto profile = (pages_ / "profile").string();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until && (!std::filesystem::exists(pages_ / "done") || !processes_with(profile).empty()))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto left = processes_with(profile);
  for (const int pid : left) ::kill(pid, SIGKILL);
  EXPECT_EQ(left, std::vector<int>{});
  EXPECT_EQ(testing::read_file(pages_ / "done"), "0\n") << testing::read_file(pages_ / "chromium.stderr");
  EXPECT_NE(testing::read_file(pages_ / "dom").find(std::string(kSignedInPage)), std::string::npos)
      << testing::read_file(pages_ / "dom");

  const auto record = read_credentials(stored_item());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->email, "ann@example.com");
  for (const auto& token : {record->access_token, record->refresh_token, record->id_token})
    EXPECT_EQ(files_holding(pages_, token), std::vector<std::string>{});
}

TEST_F(ChatGptKeyring, TheProbeReachesTheKeyringAndItsOwnStore) {
  const auto answers = probe({{{"op", "secrets.set"}, {"name", "pemrik-test:probe"}, {"value", "v1"}},
                              {{"op", "secrets.get"}, {"name", "pemrik-test:probe"}},
                              {{"op", "secrets.get"}, {"name", "pemrik-test:probe"}, {"store", "memory"}},
                              {{"op", "secrets.get"}, {"name", "x"}, {"store", "elsewhere"}}});
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1]["ok"], "v1");
  EXPECT_EQ(testing::shell("secret-tool lookup service org.pemrik.Desktop account pemrik-test:probe").out, "v1");
  EXPECT_TRUE(answers[2]["ok"].is_null());
  EXPECT_EQ(answers[3]["error"], "there's no secret store called elsewhere");
  (void)testing::shell("secret-tool clear service org.pemrik.Desktop account pemrik-test:probe");
}

}  // namespace
}  // namespace pemrik_sync::chatgpt
