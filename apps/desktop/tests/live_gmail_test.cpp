// Gmail read live over the command-line MCP mode, as an AI app reads it: the real
// pemrik-desktop with PEMRIK_ENDPOINTS pointing at the Google fake on loopback, and the
// account's refresh token in a real Secret Service.
#include "mcp_session.hpp"
#include "node_fake.hpp"

#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The account is spelled as in the settings, capitals included; the keyring entry below uses lower
// case.
const std::string kMount = "/work/gmail/Ann.Example@example.com";
// The folder of message m1: the day of its date (5 March gives "05"), the subject, the sender's
// name and the id after "#".
const std::string kFolder = "05 Quarterly report \u2013 Bob Sender #m1";

// Builds one message for the fake's scenario. `date` and `internal_ms` must name the same moment,
// as 1709632800000 and 5 March 2024 10:00 UTC do. Header lines end in CRLF, and the empty line
// after Content-Type separates them from the body.
json message(const std::string& id, const std::string& date, const std::string& internal_ms, const std::string& subject,
             const std::string& body) {
  return {{"id", id},
          {"internalDate", internal_ms},
          {"text", "From: Bob Sender <bob@example.com>\r\nTo: ann.example@example.com\r\nSubject: " + subject +
                       "\r\nDate: " + date + "\r\nMessage-ID: <" + id +
                       "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n"}};
}

using pemrik_desktop::testing::holds;
using pemrik_desktop::testing::text_of;

class KeyringLiveGmail : public ::testing::Test {
protected:
  // The scenario file is written before the fake starts, since the fake gets its path as an
  // argument, and the endpoints file after it, since that needs the fake's port.
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    // The January message stands before the March one, so the newest-first order expected below is
    // not the order written here. json::array keeps the single label a list; the two messages form
    // a list by themselves because they are objects, not name and value pairs.
    const json scenario{
        {"labels", json::array({{{"id", "INBOX"}, {"name", "INBOX"}, {"type", "system"}}})},
        {"messages",
         {message("m2", "Fri, 12 Jan 2024 09:00:00 +0000", "1705050000000", "New year", "Happy new year."),
          message("m1", "Tue, 5 Mar 2024 10:00:00 +0000", "1709632800000", "Quarterly report",
                  "The report is attached below.")}}};
    std::ofstream(folder_.path() / "scenario.json") << scenario.dump();
    fake_.emplace("fake-google-api.mjs", std::vector<std::string>{(folder_.path() / "scenario.json").string()});
    // Stops the set-up if the fake has no port, before its addresses are built.
    ASSERT_TRUE(fake_->port());
    fs::create_directories(drive_.path() / ".pemrik");
    std::ofstream(drive_.path() / ".pemrik" / "config.toml") << R"(version = 1

[[vault]]
id = "work"
name = "Work"

[[client]]
id = "a"
name = "App A"
allow = ["/work"]

[google]
client_id = "test-client"
client_secret = "test-secret"

[[connection]]
provider = "google"
account = "Ann.Example@example.com"
vault = "work"
services = ["gmail"]
live = ["gmail"]
)";
    std::ofstream(folder_.path() / "endpoints.json")
        << json{{"google_token", fake_->url("/token")}, {"gmail_api", fake_->url("")}}.dump();
    ASSERT_TRUE(keychain_.set("google:ann.example@example.com", "refresh-1"));
  }
  // Runs after skipped tests too, and after the one that has already removed the token, so a
  // failed removal doesn't matter.
  void TearDown() override { (void)keychain_.remove("google:ann.example@example.com"); }

  // One desktop answers all the calls in order, so texts[i] belongs to calls[i]. The endpoints
  // file stays until the fixture's folder goes.
  std::vector<std::string> call(const std::vector<std::pair<std::string, json>>& calls) {
    pemrik_desktop::testing::Session session(drive_.path(),
                                             {"PEMRIK_ENDPOINTS=" + (folder_.path() / "endpoints.json").string()});
    std::vector<std::string> texts;
    for (const auto& [tool, arguments] : calls) texts.push_back(text_of(session.call(tool, arguments)));
    return texts;
  }

  pemrik_core::testing::TempFolder folder_{"pemrik-live-gmail"};
  pemrik_core::testing::TempFolder drive_{"pemrik-live-gmail-drive"};
  // Optional because the fake can only be started in SetUp, once its scenario file exists.
  std::optional<pemrik_sync::testing::NodeFake> fake_;
  pemrik_secrets::Keychain keychain_;
};

TEST_F(KeyringLiveGmail, TheMailboxIsListedReadSearchedAndNewestFirst) {
  const auto texts = call({{"ls", {{"path", kMount + "/2024"}}},
                           {"ls", {{"path", kMount + "/2024/03"}}},
                           {"cat", {{"path", kMount + "/2024/03/" + kFolder + "/message.md"}}},
                           {"grep", {{"pattern", "attached"}, {"path", kMount}}},
                           {"find", {{"path", kMount}, {"sort", "newest"}}}});
  // An assertion that ends the test, as the checks below index into the list.
  ASSERT_EQ(texts.size(), 5u);
  // The year's folder holds a folder for each month with mail: January and March.
  EXPECT_TRUE(holds(texts[0], "01") && holds(texts[0], "03")) << texts[0];
  EXPECT_TRUE(holds(texts[1], kFolder)) << texts[1];
  EXPECT_TRUE(holds(texts[2], "subject: \"Quarterly report\"")) << texts[2];
  EXPECT_TRUE(holds(texts[2], "The report is attached below.")) << texts[2];
  // "attached" stands only in the body of the March message, so its file must be found and the
  // January one must not appear.
  EXPECT_TRUE(holds(texts[3], kFolder + "/message.md")) << texts[3];
  EXPECT_FALSE(holds(texts[3], "New year")) << texts[3];
  // Order is judged by position in the text: the March folder must start earlier than "12 New
  // year", the folder of 12 January.
  const auto report = texts[4].find(kFolder);
  const auto new_year = texts[4].find("12 New year");
  EXPECT_NE(report, std::string::npos) << texts[4];
  EXPECT_LT(report, new_year) << texts[4];
}

TEST_F(KeyringLiveGmail, ADeletedTokenReadsAsExpired) {
  // The fake still runs and serves the message; just the refresh token is gone, so the answer must
  // be the sentence about signing in.
  ASSERT_TRUE(keychain_.remove("google:ann.example@example.com"));
  const auto texts = call({{"cat", {{"path", kMount + "/2024/03/" + kFolder + "/message.md"}}}});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(holds(texts[0], "the Google sign-in has expired or was revoked \u2014 connect the account again"))
      << texts[0];
}

}  // namespace
