// The Telegram sync end to end, as a user runs it: sync-driver in its own process, the real
// pemrik-td loading the scripted TDLib, and the real Secret Service (run inside the keyring
// session of pemrik_sync_telegram_keyring).
#include "../sync_fixture.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/ingest/telegram.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace pemrik_sync {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::shell;
using testing::write_file;

// Single quotes keep the shell from splitting or expanding the path; the path must not contain a
// single quote itself.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class TelegramKeyring : public testing::SyncDriveTest {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so nothing below runs outside the keyring session.
    // GoogleTest still calls TearDown after a skip, which is why the same variable is tested
    // there.
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_sync_telegram_keyring";
    SyncDriveTest::SetUp();
    edit([](pemrik_core::config::Config& s) { s.telegram = pemrik_core::config::TelegramApp{12345, "0123456789abcdef0123456789abcdef"}; });
    json messages = json::array();
    // The scripted account: the code must match the one given to connect-telegram, and the
    // username becomes the account name "ann". The chat holds 120 messages an hour apart from
    // 2024-01-01 00:00 UTC, so message n falls n - 1 hours after the start.
    script_ = {{"code", "12345"},
               {"me", {{"id", 70}, {"first_name", "Ann"}, {"username", "ann"}}},
               {"users", json::array({{{"id", 71}, {"first_name", "Bo"}, {"last_name", "Day"}}})},
               {"chats", json::array({{{"chat_id", 71}, {"kind", "private"}, {"user_id", 71}, {"title", "Bo Day"},
                                       {"count", 120}, {"start", 1'704'067'200}, {"step", 3600}, {"sender", 71}}})}};
    write_file(folder_.path() / "script.json", script_.dump());
  }
  void TearDown() override {
    // Clears the secret a test that stopped halfway would leave for the next run. The result is
    // dropped because disconnect may have removed it already.
    if (std::getenv("PEMRIK_SECRET_SERVICE")) (void)shell("secret-tool clear service org.pemrik.Desktop account telegram:ann");
  }
  testing::Shell driver(const std::string& command) {
    // The variables are set for this one command, so the test's own environment stays as it was.
    // stderr is discarded to leave output that parses as JSON. The command goes in unquoted, so an
    // argument with spaces must bring its own quotes, as the phone number does.
    const std::string env = "env XDG_DATA_HOME=" + quoted(data_) + " PEMRIK_TDJSON=" PEMRIK_FAKE_TDJSON
                            " PEMRIK_FAKE_TD=" + quoted(folder_.path() / "script.json") +
                            " PEMRIK_FAKE_TD_LOG=" + quoted(folder_.path() / "requests.log");
    return shell(env + " " PEMRIK_SYNC_DRIVER " --drive " + quoted(root()) + " " + command + " 2>/dev/null");
  }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    const auto folder = root() / "personal" / "telegram";
    // A recursive iterator throws on a missing folder, so a drive with nothing from Telegram gives
    // an empty map instead.
    if (!std::filesystem::exists(folder)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) all[entry.path().string()] = read_file(entry.path());
    }
    return all;
  }
  std::size_t sessions() const {
    std::error_code ec;
    std::size_t n = 0;
    // With an error code, a missing folder yields an empty range, so no sessions counts as 0
    // rather than throwing.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(data_ / "Pemrik" / "telegram", ec)) ++n;
    return n;
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The base class is built before this member, so folder_ is ready to use here.
  std::filesystem::path data_ = folder_.path() / "data";
  json script_;
};

TEST_F(TelegramKeyring, ConnectSyncAgainMeetAnExportAndDisconnect) {
  // The chat's first 50 messages came in before as a Telegram Desktop export.
  json exported = json::array();
  // Ids and times follow the same rule as the scripted chat (message 50 is 49 hours after the
  // start), so the sync meets messages it already has.
  for (int id = 1; id <= 50; ++id) {
    exported.push_back({{"id", id}, {"type", "message"}, {"date_unixtime", std::to_string(1'704'067'200 + (id - 1) * 3600)},
                        {"from", "Bo Day"}, {"text", "message " + std::to_string(id)}});
  }
  testing::TempFolder picked;
  write_file(picked.path() / "ChatExport_2024-01-10/result.json",
             json{{"name", "Bo Day"}, {"type", "personal_chat"}, {"id", 71}, {"messages", exported}}.dump());
  auto archive = pemrik_core::filing::archive::Archive::open(picked.path());
  ASSERT_TRUE(archive) << archive.error().message();
  // Area and account match those of the later sync, so both sources write to the same place.
  ASSERT_TRUE(pemrik_core::ingest::telegram::import(drive(), *archive, {"personal", "ann"}));

  const auto connected = driver("connect-telegram personal --phone '+1 555 010 0100' --code 12345 chats");
  ASSERT_EQ(connected.status, 0) << connected.out;
  const auto connection = json::parse(connected.out);
  EXPECT_EQ(connection["account"], "ann");
  EXPECT_EQ(connection["services"], json::array({"chats"}));
  const auto secret = json::parse(shell("secret-tool lookup service org.pemrik.Desktop account telegram:ann").out);
  EXPECT_EQ(secret["td"], 1);
  EXPECT_EQ(sessions(), 1u);

  const auto synced = driver("sync ann");
  ASSERT_EQ(synced.status, 0);
  EXPECT_TRUE(json::parse(synced.out)["ok"].get<bool>()) << synced.out;
  auto first = files();
  std::string logs;
  for (const auto& [path, text] : first) {
    if (path.ends_with(".md")) logs += text;
  }
  // 50 messages came from the export and 70 are new; without matching by the sync the count would
  // be 170. Counting the stem "message " finds message 1 and message 12 once each.
  EXPECT_EQ(count(logs, "message "), 120u) << "each message once, the exported ones too";
  // The closing newline matters: message 26 is also sent at 01:00, a day later, and would match
  // "message 2" without it.
  EXPECT_NE(logs.find("- 01:00 \u00b7 **Bo Day**: message 2\n"), std::string::npos) << logs;
  EXPECT_NE(logs.find("- 23:00 \u00b7 **Bo Day**: message 120"), std::string::npos) << logs;
  std::set<std::string> chat_folders;
  for (const auto& entry : std::filesystem::directory_iterator(root() / "personal/telegram/ann")) {
    if (entry.is_directory()) chat_folders.insert(entry.path().filename().string());
  }
  EXPECT_EQ(chat_folders, std::set<std::string>{"Bo Day"});

  const auto again = driver("sync ann");
  ASSERT_EQ(again.status, 0);
  // Paths and contents are both compared, so an added, removed or rewritten file fails the test.
  EXPECT_EQ(files(), first) << "a second sync changes no file";

  ASSERT_EQ(driver("disconnect ann").status, 0);
  // Disconnecting must clear three things: the session folder on disk, the secret in the keyring,
  // and the sign-in at Telegram, seen here as a logOut request in the scripted library's log.
  EXPECT_EQ(sessions(), 0u);
  EXPECT_TRUE(shell("secret-tool lookup service org.pemrik.Desktop account telegram:ann").out.empty());
  EXPECT_NE(read_file(folder_.path() / "requests.log").find("\"logOut\""), std::string::npos);
}

}  // namespace
}  // namespace pemrik_sync
