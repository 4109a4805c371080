// The vault commands: the list with its keys in their order, creating and changing a vault
// with the drive model's checks, a drive re-created between two calls, and adding and
// deleting vaults through pemrik-cmd.
#include "pemrik_desktop_testing/harness.hpp"

#include "cmd_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// The persona vault of every new drive.
constexpr std::string_view kPersona = R"({"description":"Who you are: about-me.md and your memories","id":"persona","name":"Persona"})";

// Joins ready-made JSON texts into an array. The comma goes in only once something follows the
// opening bracket, so one vault gives "[{...}]" and none gives "[]". Answers are compared as whole
// strings, so the order of keys and the spacing count.
std::string list(std::initializer_list<std::string_view> vaults) {
  std::string out = "[";
  for (auto vault : vaults) out += (out.size() > 1 ? "," : "") + std::string(vault);
  return out + "]";
}

TEST(VaultDetails, ListsTheVaultsWithOnlyTheKeysTheyHave) {
  Harness harness;
  // A vault added straight through the drive has no look of its own, so its entry holds just id
  // and name; absent values are left out, not sent as null.
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(list({kPersona, R"({"id":"work","name":"Work"})"})));
  // The name is trimmed and its inner runs of spaces shrink to one: "  Deep   Work " becomes "Deep
  // Work". The description loses its outer spaces. The id stays work, because renaming a vault
  // must not move its folder.
  EXPECT_EQ(harness.call("update_vault", R"({"id": "work", "name": "  Deep   Work ", "icon": "briefcase", "description": "  Projects  ", "isolated": true})").answer,
            Answer::null());
  // The icon and description come before the id, and isolated comes last. It is listed because it
  // is true here; a vault created with false has no such key.
  EXPECT_EQ(harness.call("vault_details").answer,
            Answer::value(list({kPersona, R"({"icon":"briefcase","description":"Projects","id":"work","name":"Deep Work","isolated":true})"})));
}

TEST(VaultDetails, SeesADriveReCreatedBetweenTwoCalls) {
  Harness harness;
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(list({kPersona})));
  // The harness lives on while its drive disappears, so the second call has to find that out from
  // the disk and not from what the first call saw.
  fs::remove_all(harness.root());
  EXPECT_EQ(harness.call("vault_details").answer, Answer::error("no Pemrik drive at " + harness.root().string() + " (make one with Create my drive in the Pemrik window first)"));
  ASSERT_TRUE(pemrik_core::Drive::init(harness.root()));
  // A drive made with Drive::init starts with Personal and no Persona, unlike the one the harness
  // made. An answer remembered from the first call would still show Persona.
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(R"([{"id":"personal","name":"Personal"}])"));
}

TEST(CreateVault, MakesTheVaultWithItsLookAndAnswersItsId) {
  Harness harness;
  // The id comes from the name, in small letters with hyphens for spaces: "My Trips 2024" gives
  // my-trips-2024. The answer is a JSON string, hence the quotes inside the raw literal.
  EXPECT_EQ(harness.call("create_vault", R"({"name": "My Trips 2024", "icon": "plane", "description": "Tickets", "isolated": false})").answer,
            Answer::value(R"("my-trips-2024")"));
  // The folder on disk carries the id, not the name the user typed.
  EXPECT_TRUE(fs::is_directory(harness.root() / "my-trips-2024"));
  EXPECT_EQ(harness.call("vault_details").answer,
            Answer::value(list({kPersona, R"({"icon":"plane","description":"Tickets","id":"my-trips-2024","name":"My Trips 2024"})"})));
}

TEST(CreateVault, ARefusedVaultLeavesNothingBehind) {
  Harness harness;
  // Only the icon is wrong here. Had the folder been made before the icon was checked, travel
  // would be left on the disk for the check below to find.
  EXPECT_EQ(harness.call("create_vault", R"({"name": "Travel", "icon": "star", "description": "", "isolated": false})").answer,
            Answer::error("invalid settings: choose one of the eight vault icons"));
  // The clash with Persona is found whatever the case of the letters, and the sentence repeats the
  // name as it was typed.
  EXPECT_EQ(harness.call("create_vault", R"({"name": "persona", "icon": "folder", "description": "", "isolated": false})").answer,
            Answer::error("invalid settings: there's already a vault called persona"));
  EXPECT_FALSE(fs::exists(harness.root() / "travel"));
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(list({kPersona})));
}

TEST(CreateVault, NeverReusesTheIdOfADeletedVault) {
  Harness harness;
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  // Deleting frees the name but not the id: the new vault may be called Work again, yet it gets
  // work-2, so whatever still refers to the old work cannot come to mean the new one.
  ASSERT_TRUE(harness.drive().delete_vault("work"));
  EXPECT_EQ(harness.call("create_vault", R"({"name": "Work", "icon": "briefcase", "description": "", "isolated": false})").answer,
            Answer::value(R"("work-2")"));
}

TEST(UpdateVault, AFailedCheckSavesNothing) {
  Harness harness;
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  const auto before = harness.drive().config();
  // The result must hold a config before it is dereferenced in the comparison after the cases.
  ASSERT_TRUE(before);
  struct Case {
    const char* args;
    const char* sentence;
  };
  // Each case breaks one thing, so the sentence shows which check refused it: a name taken in
  // other letters, an icon with a capital, a line break in the description (the raw \n is a JSON
  // escape, a real newline once parsed), and an id no vault has.
  const Case cases[] = {
      {R"({"id": "work", "name": "PERSONA", "icon": "folder", "description": "", "isolated": false})",
       "invalid settings: there's already a vault called PERSONA"},
      {R"({"id": "work", "name": "Work", "icon": "Folder", "description": "", "isolated": false})",
       "invalid settings: choose one of the eight vault icons"},
      {R"({"id": "work", "name": "Work", "icon": "folder", "description": "two\nlines", "isolated": false})",
       "invalid settings: a vault description is one line of up to 80 characters"},
      {R"({"id": "trips", "name": "Trips", "icon": "folder", "description": "", "isolated": false})", "unknown vault \"trips\""},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.call("update_vault", c.args).answer, Answer::error(c.sentence)) << c.args;
  // The cases run on one drive with no reset between them, so this single comparison of the whole
  // config would show a change saved by any of the four.
  EXPECT_EQ(harness.drive().config().value(), *before);
  // Its own name in other letters is no clash.
  EXPECT_EQ(harness.call("update_vault", R"({"id": "work", "name": "WORK", "icon": "folder", "description": "", "isolated": false})").answer,
            Answer::null());
}

}  // namespace
}  // namespace pemrik_desktop

// Adding and deleting vaults through pemrik-cmd, with the refusals that keep a vault.

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;
using VaultCommands = CmdTest;

// A Gmail account syncing into the vault.
pemrik_core::config::Connection gmail(std::string account, std::string vault) {
  pemrik_core::config::Connection connection;
  connection.provider = "google";
  connection.account = std::move(account);
  connection.vault = std::move(vault);
  connection.services = {"gmail"};
  return connection;
}

TEST_F(VaultCommands, AddVaultLogsItsPath) {
  EXPECT_EQ(cmd().call("add_vault", R"({"name":"My Trips 2024"})"), R"({"ok":"my-trips-2024"})");
  auto log = cmd().call("activity", R"({"filter":"you","limit":5})");
  // The text is searched for from its actor key on, so whatever the entry holds before that is not
  // compared. The logged path is the virtual one, built from the id.
  EXPECT_NE(log.find(R"("actor":"you","client":"","tool":"add_vault","detail":"Created vault My Trips 2024","paths":["/my-trips-2024"]})"),
            std::string::npos)
      << log;
  EXPECT_EQ(cmd().call("add_vault", R"({"name":"work"})"), R"({"error":"invalid settings: there's already a vault called work"})");
}

TEST_F(VaultCommands, DeleteVaultDisconnectsItsAccountsFirst) {
  edit([](auto& settings) {
    // Two accounts, so that the log below can show each one being disconnected, and in which
    // order.
    for (const char* account : {"a@example.com", "b@example.com"}) settings.connection.push_back(gmail(account, "work"));
    pemrik_core::config::ClientDef app;
    app.id = "bot";
    app.name = "Bot";
    // The app may see only the vault about to go. Deleting the vault has to take this path out of
    // its list while the app itself stays.
    app.allow = {"/work"};
    settings.client.push_back(app);
  });
  EXPECT_EQ(cmd().call("delete_vault", R"({"id":"work"})"), R"({"ok":null})");
  EXPECT_FALSE(fs::exists(root() / "work"));
  EXPECT_TRUE(settings().connection.empty());
  EXPECT_TRUE(settings().client[0].allow.empty());
  auto log = cmd().call("app_activity", R"({"limit":3})");
  // The newest entry comes first, so reading upwards gives the real order: account a, account b,
  // then the vault.
  EXPECT_EQ(nlohmann::json::parse(log)["ok"][0]["detail"], "Deleted vault work");
  EXPECT_EQ(nlohmann::json::parse(log)["ok"][1]["detail"], "Disconnected google:b@example.com");
  EXPECT_EQ(nlohmann::json::parse(log)["ok"][2]["detail"], "Disconnected google:a@example.com");
}

TEST_F(VaultCommands, TheRefusalsComeBeforeAnyAccountIsDisconnected) {
  // The account sits in the vault that refuses deletion, so disconnecting before checking would
  // lose it; the count at the end of the test would then be 0.
  edit([](auto& settings) { settings.connection.push_back(gmail("me@example.com", "persona")); });
  EXPECT_EQ(cmd().call("delete_vault", R"({"id":"persona"})"),
            R"({"error":"invalid settings: Persona always stays: it's who you are, for Ask and your AI apps"})");
  EXPECT_EQ(cmd().call("delete_vault", R"({"id":"trips"})"), R"({"error":"unknown vault \"trips\""})");
  ASSERT_EQ(cmd().call("delete_vault", R"({"id":"work"})"), R"({"ok":null})");
  // The account moves away from Persona, which shows that the refusal does not depend on an
  // account being there. Nine characters cover exactly the opening {"error": of the reply.
  edit([](auto& settings) { settings.connection[0].vault = "personal"; });
  ASSERT_EQ(cmd().call("delete_vault", R"({"id":"persona"})").substr(0, 9), R"({"error":)");
  // A drive of one vault keeps it, and the account syncing into it.
  ASSERT_TRUE(pemrik_core::Drive::init(temp_.path() / "Solo"));
  ASSERT_TRUE(pemrik_core::Drive::open(temp_.path() / "Solo")->edit_config([](auto& settings) -> pemrik_core::Status {
    settings.connection.push_back(gmail("me@example.com", "personal"));
    return {};
  }));
  // A second driver runs on the other drive, next to the one of the fixture.
  CommandDriver solo(temp_.path() / "Solo", environment());
  EXPECT_EQ(solo.call("delete_vault", R"({"id":"personal"})"), R"({"error":"invalid settings: a drive keeps at least one vault"})");
  // The drive is opened afresh, so the count comes from what was saved.
  EXPECT_EQ(pemrik_core::Drive::open(temp_.path() / "Solo")->config()->connection.size(), 1u);
  EXPECT_EQ(settings().connection.size(), 1u);
}

TEST_F(VaultCommands, ALinkedVaultFolderIsRemovedNotFollowed) {
  const auto outside = temp_.path() / "outside";
  pemrik_core::testing::write_file(outside / "keep.md", "mine");
  fs::remove_all(root() / "work");
  // The vault folder is now a link to a folder outside the drive, which a recursive delete that
  // follows links would empty.
  fs::create_directory_symlink(outside, root() / "work");
  EXPECT_EQ(cmd().call("delete_vault", R"({"id":"work"})"), R"({"ok":null})");
  // symlink_status looks at the link itself. A plain exists follows it, and would also answer
  // false for a link left dangling after its target was deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "work")));
  EXPECT_EQ(pemrik_core::testing::read_file(outside / "keep.md"), "mine");
}

}  // namespace
}  // namespace pemrik_desktop::testing
