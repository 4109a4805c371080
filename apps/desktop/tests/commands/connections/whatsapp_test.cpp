// The copied chats of WhatsApp for Mac: what `whatsapp_status` tells of a container
// copied into a home folder or into a folder the person chose (made here with the sqlite3
// tool, as WhatsApp's own databases are SQLite), choosing that folder, and `connect_whatsapp`
// with its first sync.
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/connections/whatsapp_status.hpp"
#include "pemrik_desktop/whatsapp_mac.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pemrik_desktop {
namespace {

using nlohmann::json;
using testing::Called;
using testing::Harness;

// The tests point HOME at a temporary folder, build a small chat database there from this script,
// and ask for the status directly or through the harness's commands. The home folder's container
// is the default place to read, and a folder chosen in the drive's settings takes over from it.
// The order of steps matters: HOME is set before a test body runs, and a folder must be remembered
// as picked before the command accepts it. The last test replaces the sync hook, so it sees which
// account would be synced without a real sync.
constexpr const char* kSchema = R"sql(
CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID TEXT, ZPARTNERNAME TEXT, ZHIDDEN INTEGER, ZREMOVED INTEGER);
CREATE TABLE ZWAPROFILEPUSHNAME (Z_PK INTEGER PRIMARY KEY, ZJID TEXT, ZPUSHNAME TEXT);
CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, ZMEMBERJID TEXT);
CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZTITLE TEXT, ZVCARDNAME TEXT, ZLATITUDE REAL, ZLONGITUDE REAL);
CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZMESSAGETYPE INTEGER, ZISFROMME INTEGER,
  ZMESSAGEDATE REAL, ZSTANZAID TEXT, ZTEXT TEXT, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER);
INSERT INTO ZWACHATSESSION VALUES (1, '4915112345@s.whatsapp.net', 'Ana', 0, 0), (2, '120363@g.us', 'Climbing', 0, 0);
INSERT INTO ZWAMESSAGE VALUES (1, 1, 0, 0, 788918400, 'a1', 'Hi there', NULL, NULL),
  (2, 1, 0, 1, 788918460, 'a2', 'Hello Ana', NULL, NULL), (3, 2, 0, 0, 788922000, 'g1', 'Sunday?', NULL, NULL);
)sql";

// A home folder of its own for the test, restored afterwards.
struct WhatsAppHere : ::testing::Test {
  // The destructor's body runs before its members are destroyed, so HOME is put back before this
  // folder object goes.
  pemrik_core::testing::TempFolder home;
  // Read before the constructor's body changes HOME, and copied into a string because setenv may
  // invalidate what getenv returned.
  std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
  WhatsAppHere() {
    ::setenv("HOME", home.path().c_str(), 1);
    install_whatsapp_mac();
  }
  ~WhatsAppHere() override { ::setenv("HOME", before.c_str(), 1); }

  // Where a copy laid out as the app keeps it lies, read while no folder is chosen.
  std::filesystem::path container() { return home.path() / "Library/Group Containers/group.net.whatsapp.WhatsApp.shared"; }
  // Writes the script into the home folder and feeds it to sqlite3 through the shell; the quotes
  // are needed as "Group Containers" has a space. Use it once for each folder, since the CREATE
  // TABLE statements fail on a database that has the tables already. It returns void because
  // ASSERT_EQ can be used only in such a function.
  void make_container(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto sql = home.path() / "schema.sql";
    pemrik_core::testing::write_file(sql, kSchema);
    const std::string command =
        "sqlite3 '" + (folder / "ChatStorage.sqlite").string() + "' < '" + sql.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void make_container() { make_container(container()); }
  // An empty Config has no chosen folder, so this looks at the home folder's container.
  static whatsapp::Status status() { return whatsapp::status(pemrik_core::config::Config{}); }
};

TEST_F(WhatsAppHere, TheStatusCountsTheChatsOfACopiedContainer) {
  make_container();
  Harness harness;
  const Called called = harness.call("whatsapp_status");
  ASSERT_TRUE(called.answer.ok()) << called.answer.body;
  const json status = json::parse(called.answer.body);
  EXPECT_EQ(status["supported"], true);
  EXPECT_EQ(status["installed"], true);
  // The script has two sessions, Ana and Climbing, with two messages in the first and one in the
  // second, which gives 2 and 3.
  EXPECT_EQ(status["found"]["chats"], 2);
  EXPECT_EQ(status["found"]["messages"], 3);
  // The newest message has date 788922000, in seconds from the start of 2001: 01:00 UTC on 1
  // January 2026. The check leaves out the last digit of the day.
  EXPECT_TRUE(status["found"]["newest"].get<std::string>().starts_with("2026-01-0"));
  EXPECT_EQ(status["problem"], nullptr);
}

// Three stages on one home folder show which field depends on what. An empty home gives neither
// supported nor installed, the app's bundle alone turns on installed, and a database that can't be
// read gives supported with a problem in place of the counts.
TEST_F(WhatsAppHere, WithoutAContainerItIsNotSupportedAndADamagedOneIsAProblem) {
  // Dumped as JSON, so the path comes with its quotes and any escapes, ready to be joined into the
  // expected text.
  const std::string folder = json(container().string()).dump();
  EXPECT_EQ(whatsapp::to_json(status()),
            R"({"supported":false,"installed":false,"found":null,"problem":null,"folder":)" + folder + R"(,"chosen":false})");
  std::filesystem::create_directories(home.path() / "Applications/WhatsApp.app");
  EXPECT_EQ(whatsapp::to_json(status()),
            R"({"supported":false,"installed":true,"found":null,"problem":null,"folder":)" + folder + R"(,"chosen":false})");
  std::filesystem::create_directories(container());
  // SQLite files begin with a fixed header, so 4096 times "x" is a file that exists but can't be
  // read as a database.
  pemrik_core::testing::write_file(container() / "ChatStorage.sqlite", std::string(4096, 'x'));
  const auto damaged = status();
  EXPECT_TRUE(damaged.supported);
  EXPECT_FALSE(damaged.found);
  ASSERT_TRUE(damaged.problem);
  EXPECT_FALSE(damaged.problem->empty());
  EXPECT_FALSE(whatsapp::start_hidden());
}

TEST_F(WhatsAppHere, AChosenFolderIsRememberedAndReadInPlaceOfTheHomeFolders) {
  make_container();  // the home folder's copy is passed over once a folder is chosen
  const auto chosen = home.path() / "Copied chats" / "group.net.whatsapp.WhatsApp.shared";
  std::filesystem::create_directories(chosen);
  Harness harness;
  const auto set = [&](const std::filesystem::path& folder) {
    return harness.call("set_whatsapp_folder", json({{"folder", folder.string()}}).dump()).answer;
  };
  // Only a folder from the folder dialog, and only a folder.
  EXPECT_EQ(set(chosen), Answer::error("Choose the folder with the Choose folder\u2026 button."));
  pemrik_core::testing::write_file(home.path() / "a file", "x");
  // Does the folder dialog's part: the path now counts as picked, so the command gets as far as
  // its second check, that it is a folder.
  remember_pick(harness.state(), (home.path() / "a file").string());
  EXPECT_EQ(set(home.path() / "a file"), Answer::error("That isn't a folder."));
  // Neither refusal may leave anything in the settings.
  EXPECT_FALSE(harness.drive().config()->whatsapp);

  remember_pick(harness.state(), chosen.string());
  EXPECT_EQ(set(chosen), Answer::null());
  EXPECT_EQ(harness.drive().config()->whatsapp, pemrik_core::config::WhatsAppSettings{chosen.string()});
  // The chosen folder is still empty while the home folder has a full copy. A null here proves
  // that the status does not fall back to the home folder.
  json empty = json::parse(harness.call("whatsapp_status").answer.body);
  EXPECT_EQ(empty["folder"], chosen.string());
  EXPECT_EQ(empty["chosen"], true);
  EXPECT_EQ(empty["found"], nullptr);

  make_container(chosen);
  json found = json::parse(harness.call("whatsapp_status").answer.body);
  EXPECT_EQ(found["found"]["chats"], 2);
  EXPECT_EQ(found["supported"], true);
  // Connecting reads the chosen folder too: without the home folder's copy it still connects.
  std::filesystem::remove_all(container());
  EXPECT_TRUE(harness.call("connect_whatsapp", R"({"vault":"persona","services":["chats"]})").answer.ok());
}

TEST_F(WhatsAppHere, ConnectingRecordsTheAccountAndRunsItsFirstSync) {
  make_container();
  Harness::Options options;
  // The hook below holds a reference to this list, so it is declared before the harness and
  // outlives it.
  std::vector<std::string> synced;
  options.hooks.sync_account = [&](Desktop&, const pemrik_core::Drive&, std::string_view key,
                                   const std::optional<pemrik_core::config::Connection>&, std::stop_token) {
    // The key is only a view, so its text is copied into the list to be compared after the call.
    synced.emplace_back(key);
    return AccountOutcome{true, "whatsapp:me — 2 chats"};
  };
  // Answers that the account is not paused, so that a pause can't hold back the first sync.
  options.hooks.is_paused = [](const pemrik_core::Drive&, std::string_view) -> std::expected<bool, std::string> {
    return false;
  };
  Harness harness(std::move(options));
  const Called called = harness.call("connect_whatsapp", R"({"vault":"persona","services":["chats","background"]})");
  // The command answers with the text of the sync's outcome, as a JSON string.
  EXPECT_EQ(called.answer, Answer::value(R"("whatsapp:me — 2 chats")"));
  // Comparing the whole list also shows that the sync ran exactly once.
  EXPECT_EQ(synced, std::vector<std::string>{"whatsapp:me"});
  // The settings are kept while the connection is looked at: it points into them.
  const auto settings = harness.drive().config();
  ASSERT_TRUE(settings) << settings.error().message();
  const auto* connection = settings->connection_for("whatsapp", "me");
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->services, (std::vector<std::string>{"chats", "background"}));

  std::filesystem::remove_all(container());
  // Once the copied chats are gone the same command must fail; its error need only name WhatsApp.
  const Called refused = harness.call("connect_whatsapp", R"({"vault":"persona","services":[]})");
  EXPECT_FALSE(refused.answer.ok());
  EXPECT_NE(refused.answer.body.find("WhatsApp"), std::string::npos) << refused.answer.body;
}

}  // namespace
}  // namespace pemrik_desktop
