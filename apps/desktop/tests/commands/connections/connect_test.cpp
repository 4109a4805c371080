// The connect commands through pemrik-cmd: the checks made before any service is asked, a
// Google sign-in waiting for the browser ended by `cancel_sign_in` with its port free again,
// WhatsApp refused on a computer without its data, and the Telegram steps up to the service.
#include "connections_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>

namespace pemrik_desktop::testing {
namespace {

// Gives each test its own drive, scripted Telegram and data folder, so the connect commands can
// run to their end without a real account. Google is the exception: its sign-in goes only as far
// as opening the browser.
class ConnectAccounts : public ConnectionsTest {
protected:
  // Telegram is the scripted TDLib, loaded by the real pemrik-td: one account, Ann.
  std::vector<std::string> environment() const override {
    // The script has to be on the disk before pemrik-cmd starts with its path in the environment.
    // Its code, 12345, is the one the Telegram test must send.
    pemrik_core::testing::write_file(temp_.path() / "td.json",
                                     R"({"code":"12345","me":{"id":70,"first_name":"Ann","username":"ann"},"users":[],"chats":[]})");
    auto env = ConnectionsTest::environment();
    env.push_back("PEMRIK_TDJSON=" PEMRIK_FAKE_TDJSON);
    env.push_back("PEMRIK_FAKE_TD=" + (temp_.path() / "td.json").string());
    // Keeps application data in the temporary folder and out of the home of whoever runs the
    // tests.
    env.push_back("XDG_DATA_HOME=" + (temp_.path() / "data").string());
    return env;
  }
  // Without these two values connect_google stops at "Google sign-in isn't set up yet", so a test
  // that wants the browser opened calls this first.
  void google_app() {
    edit([](pemrik_core::config::Config& settings) {
      settings.google = pemrik_core::config::GoogleApp{"1-a.apps.googleusercontent.com", "secret"};
    });
  }
};

// Whether a listener can take the loopback port.
bool port_free(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding fails while another socket listens on the port. The probe is closed straight away, or
  // it would hold the port itself.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TEST_F(ConnectAccounts, WhatIsCheckedBeforeAnyServiceIsAsked) {
  // A token of spaces counts as none, and a date with slashes is refused. The empty date in the
  // third case passes as no date at all, since the answer is already about the missing Google
  // client.
  const struct {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"connect_github", R"({"vault":"work","token":"   "})", R"({"error":"Paste your GitHub token first."})"},
      {"connect_google", R"({"vault":"work","services":["gmail"],"since":"2026/01/31"})", R"({"error":"Dates look like 2026-01-31."})"},
      {"connect_google", R"({"vault":"work","services":["gmail"],"since":""})",
       R"({"error":"Google sign-in isn't set up yet — add your Google OAuth client (Desktop app) in Settings"})"},
  };
  for (const auto& one : cases) EXPECT_EQ(cmd().call(one.command, one.args), one.answer) << one.args;
  // Nothing but replies came from pemrik-cmd, so no browser was asked to open.
  EXPECT_TRUE(cmd().others().empty());
  EXPECT_TRUE(settings().connection.empty());
}

TEST_F(ConnectAccounts, CancellingAGoogleSignInEndsItAndFreesItsPort) {
  google_app();
  // Called here first, so that the driver exists before two threads use it.
  cmd();
  std::string answer;
  // The command answers only when the sign-in has ended, so it waits on a thread of its own while
  // this one cancels it.
  std::thread connecting([&] { answer = cmd().call("connect_google", R"({"vault":"work","services":["gmail","drive"]})"); });
  ASSERT_TRUE(cmd().wait_for_other("\"opened\""));
  std::smatch port;
  const std::string opened = cmd().others().front();
  ASSERT_TRUE(std::regex_search(opened, port, std::regex("127\\.0\\.0\\.1%3A([0-9]+)"))) << opened;
  // Taken while the sign-in waits, which gives the check after the cancel its meaning.
  EXPECT_FALSE(port_free(std::stoi(port[1])));
  EXPECT_EQ(cmd().call("cancel_sign_in"), R"({"ok":null})");
  // The other thread writes the answer, so it may be read only after the join.
  connecting.join();
  EXPECT_EQ(answer, R"({"error":"Sign-in cancelled."})");
  EXPECT_TRUE(port_free(std::stoi(port[1])));
  EXPECT_TRUE(settings().connection.empty());
}

TEST_F(ConnectAccounts, WhatsAppWithoutItsDataOnThisComputerRecordsNothing) {
  // The home of this test has no WhatsApp folder. The refusal must come before the connection is
  // saved, or an account that can never sync would stay in the settings.
  EXPECT_EQ(cmd().call("connect_whatsapp", R"({"vault":"personal","services":[]})"),
            R"({"error":"No chats of WhatsApp for Mac were found: choose the copied folder group.net.whatsapp.WhatsApp.shared )"
            R"(of WhatsApp for Mac, then try again, or import a chat exported from )"
            R"(WhatsApp instead"})");
  EXPECT_TRUE(settings().connection.empty());
}

TEST_F(ConnectAccounts, WhatsAppFromTheAppsDataIsRecordedAndSyncedOnce) {
  // The app's message store as WhatsApp for Mac keeps it, made with sqlite3.
  const auto container = home() / "Library/Group Containers/group.net.whatsapp.WhatsApp.shared";
  std::filesystem::create_directories(container);
  // One chat with two messages, one received (ZISFROMME 0) and one sent (1). The tables for group
  // members, media and push names exist but stay empty.
  const std::string schema =
      "CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID TEXT, ZPARTNERNAME TEXT, ZHIDDEN INTEGER, ZREMOVED INTEGER);"
      "CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZMESSAGETYPE INTEGER, ZISFROMME INTEGER,"
      " ZMESSAGEDATE REAL, ZSTANZAID TEXT, ZTEXT TEXT, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER);"
      "CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, ZMEMBERJID TEXT);"
      "CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZTITLE TEXT, ZVCARDNAME TEXT, ZLATITUDE REAL, ZLONGITUDE REAL);"
      "CREATE TABLE ZWAPROFILEPUSHNAME (ZJID TEXT, ZPUSHNAME TEXT);"
      "INSERT INTO ZWACHATSESSION VALUES (1, '491701@s.whatsapp.net', 'Ana', 0, 0);"
      "INSERT INTO ZWAMESSAGE VALUES (1, 1, 0, 0, 760000000, 'a1', 'Hello from Ana', NULL, NULL);"
      "INSERT INTO ZWAMESSAGE VALUES (2, 1, 0, 1, 760000100, 'a2', 'Hi Ana', NULL, NULL);";
  // The SQL stands in double quotes for the shell, so its own texts use single ones.
  ASSERT_EQ(std::system(("sqlite3 '" + (container / "ChatStorage.sqlite").string() + "' \"" + schema + "\"").c_str()), 0);
  // The service chats is named twice on purpose.
  const auto answer = nlohmann::json::parse(cmd().call("connect_whatsapp", R"({"vault":"personal","services":["chats","background","chats"]})"));
  ASSERT_TRUE(answer.contains("ok")) << answer;
  const auto now = settings();
  ASSERT_EQ(now.connection.size(), 1u);
  EXPECT_EQ(now.connection.front().key(), "whatsapp:me");
  // The repeat is dropped and the order of first mention kept.
  EXPECT_EQ(now.connection.front().services, (std::vector<std::string>{"chats", "background"}));
  EXPECT_EQ(activity().front(), "connect Connected WhatsApp on this computer");
  // Connecting runs the first sync itself, and exactly once.
  EXPECT_EQ(events("sync-done").size(), 1u) << answer;
  // Both messages belong to the same chat, so they make one document.
  EXPECT_EQ(answer["ok"], "me — WhatsApp: 1 new chat document");
}

TEST_F(ConnectAccounts, TelegramStepsNeedTheAppThenAStartedSignIn) {
  // The id is checked first: with 0 and "nope" both wrong, the answer is about the id. The next
  // hash is one character short, at 31, and the last has the right length but ends in g, which is
  // no hex digit.
  const struct {
    const char* args;
    const char* answer;
  } apps[] = {
      {R"({"apiId":0,"apiHash":"nope"})", R"({"error":"invalid settings: the Telegram api_id is a positive number, not 0"})"},
      {R"({"apiId":12,"apiHash":"0123456789abcdef0123456789abcde"})",
       R"j({"error":"invalid settings: the Telegram api_hash is 32 letters and digits (0-9, a-f)"})j"},
      {R"({"apiId":12,"apiHash":"0123456789abcdef0123456789abcdeg"})",
       R"j({"error":"invalid settings: the Telegram api_hash is 32 letters and digits (0-9, a-f)"})j"},
  };
  for (const auto& one : apps) EXPECT_EQ(cmd().call("set_telegram_app", one.args), one.answer) << one.args;
  const auto no_app = cmd().call("telegram_send_code", R"({"phone":"+1 555 010 0100"})");
  // Only the mention of api_id is checked, not the whole sentence.
  EXPECT_NE(no_app.find("api_id"), std::string::npos) << no_app;
  // Spaces around the hash and capital letters are accepted, and it is saved trimmed and in small
  // letters.
  EXPECT_EQ(cmd().call("set_telegram_app", R"({"apiId":12,"apiHash":" 0123456789ABCDEF0123456789ABCDEF "})"), R"({"ok":null})");
  EXPECT_EQ(settings().telegram, (pemrik_core::config::TelegramApp{12, "0123456789abcdef0123456789abcdef"}));
  // One set of arguments serves all three steps. The app is set by now, so the refusal is about
  // the phone number that was never entered.
  for (const char* step : {"telegram_code", "telegram_password", "connect_telegram"})
    EXPECT_EQ(cmd().call(step, R"({"code":"12345","password":"pw","vault":"work","services":[]})"),
              R"({"error":"Start again: enter your phone number first."})")
        << step;
  // The scripted TDLib sends the code, takes it and signs Ann in.
  EXPECT_EQ(cmd().call("telegram_send_code", R"({"phone":"+1 555 010 0100"})"), R"({"ok":null})");
  // The code is the scripted one, and this account has no second password, so the sign-in is
  // complete and can be connected.
  EXPECT_EQ(cmd().call("telegram_code", R"({"code":"12345"})"), R"({"ok":{"password":false,"hint":null}})");
  const auto connected = nlohmann::json::parse(cmd().call("connect_telegram", R"({"vault":"work","services":[]})"));
  ASSERT_TRUE(connected.contains("ok")) << connected;
  ASSERT_EQ(settings().connection.size(), 1u);
  EXPECT_EQ(settings().connection.front().provider, "telegram");
  EXPECT_EQ(settings().connection.front().vault, "work");
  // The sign-in was handed over: its steps start again.
  EXPECT_EQ(cmd().call("telegram_code", R"({"code":"12345"})"), R"({"error":"Start again: enter your phone number first."})");
  // Cancelling with no sign-in under way is no error.
  EXPECT_EQ(cmd().call("telegram_cancel"), R"({"ok":null})");
}

}  // namespace
}  // namespace pemrik_desktop::testing
