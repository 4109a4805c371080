/*
 * Checks what an app may see, read and search in a drive, and how the settings behind those rights
 * are changed. The fixture sets up one drive whose allowed and denied paths overlap with archived
 * and excluded folders, and most cases ask the app `scout` about it. The tests of descriptions,
 * revoking and vault updates need no drive and work on a settings or rights value in memory.
 */
#include "pemrik_core/access.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/modes.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::access {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

// A path that does not parse marks the test as failed but does not stop it; the empty path stands
// in, which is the root of the drive.
VPath path(std::string_view text) {
  auto parsed = vpath::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : VPath{};
}

// Fields not named here, such as `notes` and `write`, keep their defaults, and a test that needs
// them sets them afterwards.
config::ClientDef client(std::string id, std::string name, std::vector<std::string> allow,
                         std::vector<std::string> deny = {}) {
  config::ClientDef out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.allow = std::move(allow);
  out.deny = std::move(deny);
  return out;
}

class AccessTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // The base SetUp comes first because this edit needs the drive to be there.
    edit([](config::Config& settings) {
      for (const char* id : {"work", "personal", "family"}) settings.vault.push_back({std::nullopt, "", id, id, false});
      // Allowed: the work vault and a folder written in decomposed Unicode; denied: /work/HR.
      settings.client.push_back(client("scout", "Scout", {"/work", "/personal/Cafe\u0301"}, {"/work/HR"}));
      // A second app with rights elsewhere, so that file access can show different answers for one
      // file.
      settings.client.push_back(client("owl", "Owl", {"/family"}));
    });
    // Holds pairs that differ only in letter case, and `hrx`, which merely begins like a denied
    // name. The accented folder is made in composed form while the allowed path is decomposed, so
    // a match shows that the two forms are treated as equal.
    for (const char* folder : {"work/HR", "work/hr", "work/hrx", "work/old", "work/secret/open", "personal/Caf\u00e9",
                               "personal/caf\u00e9", "family"})
      fs::create_directories(root() / folder);
    // An "active" setting inside an excluded folder is only ever written by hand.
    testing::write_file(drive().program_folder() / "modes.json",
                        R"([{"path":"/work/old","mode":"archive"},{"path":"/work/secret","mode":"excluded"},)"
                        R"({"path":"/work/secret/open","mode":"active"}])");
    // Taken from the settings once they are edited; a later change to the settings would need a
    // new Access.
    scout_ = *Access::for_client(*drive().config(), "scout");
  }
  std::optional<Access> scout_;
};

TEST_F(AccessTest, MatrixOfSeeReadAndSearch) {
  // The last two columns are the same search question, first without and then with archived
  // folders included.
  struct Case { const char* path; bool see, read, search, search_archive; };
  const std::vector<Case> cases = {
      {"/", true, false, false, false},               // only on the way to /work
      {"/work", true, true, true, true},
      {"/work/a/b.md", true, true, true, true},
      {"/work/HR", false, false, false, false},
      {"/work/HR/pay.pdf", false, false, false, false},
      {"/work/hr/pay.pdf", false, false, false, false},  // the other spelling on this disk
      {"/work/Hr", false, false, false, false},
      {"/work/hrx/a.md", true, true, true, true},       // whole names only
      {"/personal", true, false, false, false},
      {"/personal/Caf\u00e9/menu.md", true, true, true, true},   // composed matches decomposed
      {"/personal/Cafe\u0301/menu.md", true, true, true, true},
      {"/personal/caf\u00e9/menu.md", false, false, false, false},  // allowed paths keep their case
      {"/family/a.md", false, false, false, false},
      {"/work/old/a.md", true, true, false, true},     // archived: searched only when asked
      {"/work/secret/a.md", false, false, false, false},  // excluded
      {"/work/secret/open/a.md", true, true, true, true},
  };
  for (const auto& c : cases) {
    const VPath p = path(c.path);
    EXPECT_EQ(scout_->can_see_in(drive(), p), c.see) << c.path;
    EXPECT_EQ(scout_->can_read_in(drive(), p), c.read) << c.path;
    EXPECT_EQ(scout_->can_search_in(drive(), p, false), c.search) << c.path;
    EXPECT_EQ(scout_->can_search_in(drive(), p, true), c.search_archive) << c.path;
    // The owner reads every path in the table, the denied and excluded ones too.
    EXPECT_TRUE(Access::owner().can_read_in(drive(), p));
  }
}

TEST_F(AccessTest, SearchGoesBelowAnExcludedFolderOnlyForAnActiveFolderInside) {
  // The folder itself is excluded, yet the search must still go down into it, as /work/secret/open
  // is active; a walk that stopped here would miss that folder.
  EXPECT_TRUE(scout_->can_search_below(drive(), path("/work/secret"), false));
  // `scout_` was built before this change and still gives the new answer next, so modes are looked
  // up in the drive at each call and are not part of the Access.
  ASSERT_TRUE(tools::set_mode(drive(), "/work/secret", modes::Mode::Excluded));  // clears the inner setting
  EXPECT_FALSE(scout_->can_search_below(drive(), path("/work/secret"), false));
  // An archived folder is entered only when the archive is asked for, as the next line does.
  EXPECT_FALSE(scout_->can_search_below(drive(), path("/work/old"), false));
  EXPECT_TRUE(scout_->can_search_below(drive(), path("/work/old"), true));
  // Asking for the archive does not lift a denial, here met through the other spelling of
  // /work/HR.
  EXPECT_FALSE(scout_->can_search_below(drive(), path("/work/hr"), true));
  // The root is not searchable itself for this app, but allowed folders lie below it, so the
  // search has to start there.
  EXPECT_TRUE(scout_->can_search_below(drive(), VPath{}, false));
}

TEST(AccessDescribe, TellsTheAppWhatItSees) {
  // Builds the rights straight from paths, without settings or a drive; each text must parse,
  // since the result is used unchecked.
  auto rights = [](std::vector<std::string> allow, std::vector<std::string> deny) {
    AppRights out{"scout", "Scout", {}, {}};
    for (auto& text : allow) out.allow.push_back(*vpath::parse(text));
    for (auto& text : deny) out.deny.push_back(*vpath::parse(text));
    return Access::of_app(out);
  };
  EXPECT_EQ(rights({"/work", "/personal"}, {"/work/hr"}).describe(),
            "Scout can see:\n  /work\n  /personal\nexcept:\n  /work/hr");
  // Denied paths are listed even when nothing is allowed, while the next case shows that the
  // `except` part goes away when none are denied.
  EXPECT_EQ(rights({}, {"/work/hr"}).describe(), "Scout can't see anything in this drive yet.\nexcept:\n  /work/hr");
  EXPECT_EQ(rights({"/work"}, {}).describe(), "Scout can see:\n  /work");
  EXPECT_EQ(Access::owner().describe(), "You can see the whole drive.");
}

TEST(AccessForClient, RefusesUnknownAppsAndBadPaths) {
  config::Config settings;
  settings.client.push_back(client("scout", "Scout", {"work/../x"}));
  // Apps are looked up by id in its exact letters: `Scout` is the name, and the id is `scout`.
  auto unknown = Access::for_client(settings, "Scout");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<error::UnknownClient>());
  // The same settings now fail for another reason: the app is found, but its allowed path contains
  // `..`.
  auto bad = Access::for_client(settings, "scout");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<error::InvalidPath>());
}

TEST_F(AccessTest, FileAccessReportsEveryAppsRight) {
  testing::write_file(root() / "work/old/a.md", "x");
  testing::write_file(root() / "work/secret/b.md", "x");
  testing::write_file(root() / "work/c.md", "x");
  // The vault is typed in capitals and the file is still found and judged as /work/c.md. The
  // answer lists every app in settings order, with a reason for yes and for no.
  EXPECT_EQ(tools::to_json(*tools::file_access(drive(), path("/WORK/c.md"))),
            R"([{"id":"scout","name":"Scout","readable":true,"reason":"Within its permissions"},)"
            R"({"id":"owl","name":"Owl","readable":false,"reason":"Outside its permissions"}])");
  // `front()` is scout, the first app in the settings. An archived file has its own reason, though
  // the matrix above shows it can still be read.
  EXPECT_EQ(tools::file_access(drive(), path("/work/old/a.md"))->front().reason, tools::kArchived);
  EXPECT_EQ(tools::file_access(drive(), path("/work/secret/b.md"))->front(),
            (tools::FileAccess{"scout", "Scout", false, std::string(tools::kExcluded)}));
  // The missing file lies inside the allowed vault, so the error is about the file and not about
  // rights.
  EXPECT_TRUE(tools::file_access(drive(), path("/work/missing.md")).error().is<error::NotFound>());
}

TEST(RevokeApp, PutsRightsAsideOnce) {
  config::Config settings;
  auto scout = client("scout", "Scout", {"/work"}, {"/work/hr"});
  scout.notes = "/work/notes";
  scout.write = {"/work/inbox"};
  settings.client.push_back(scout);
  ASSERT_TRUE(revoke_app(settings, "scout"));
  // The second call finds `allow` already empty and must not put that empty list over the one set
  // aside, or the rights could no longer be given back.
  ASSERT_TRUE(revoke_app(settings, "scout"));
  const auto& revoked = settings.client[0];
  EXPECT_EQ(revoked.revoked_allow, std::vector<std::string>{"/work"});
  EXPECT_EQ(revoked.revoked_deny, std::vector<std::string>{"/work/hr"});
  EXPECT_EQ(revoked.revoked_notes, "/work/notes");
  EXPECT_EQ(revoked.revoked_write, std::vector<std::string>{"/work/inbox"});
  EXPECT_TRUE(revoked.allow.empty());
  // Denials are copied aside but also stay in force, so the description below still lists one
  // after the allowed paths are gone.
  EXPECT_EQ(revoked.deny, std::vector<std::string>{"/work/hr"});
  EXPECT_EQ(Access::for_client(settings, "scout")->describe(),
            "Scout can't see anything in this drive yet.\nexcept:\n  /work/hr");
  forget_revoked(settings.client[0]);
  // `revoked_allow` is optional, so forgetting leaves it absent, which is different from an empty
  // list.
  EXPECT_FALSE(settings.client[0].revoked_allow);
  EXPECT_TRUE(settings.client[0].revoked_deny.empty());
  EXPECT_TRUE(revoke_app(settings, "nobody").error().is<error::UnknownClient>());
}

TEST(UpdateVault, ChecksNameIconAndDescription) {
  config::Config settings;
  settings.vault = {{std::nullopt, "", "work", "Work", false}, {std::nullopt, "", "home", "Home", false}};
  // Outer spaces are trimmed and the inner run of spaces and tab becomes one space, giving `Deep
  // Work`; the description is trimmed too.
  ASSERT_TRUE(update_vault(settings, "work", "  Deep \t  Work ", "briefcase", "  Projects  ", true));
  EXPECT_EQ(settings.vault[0], (config::VaultDef{"briefcase", "Projects", "work", "Deep Work", true}));
  // A vault does not clash with its own name, even in other letters.
  EXPECT_TRUE(update_vault(settings, "work", "DEEP WORK", "folder", "", false));

  struct Case { std::string name, icon, description, message; };
  // Each row breaks one rule only: 41 letters is one over the limit, the second name holds a
  // control character, `home` is taken by the other vault, `star` is not an icon on offer, and the
  // last description has a line break.
  for (const auto& c : std::vector<Case>{
           {std::string(41, 'a'), "folder", "", "a vault needs a name of up to 40 characters"},
           {"Bell\u0007", "folder", "", "a vault needs a name of up to 40 characters"},
           {"home", "folder", "", "there's already a vault called home"},
           {"Work", "star", "", "choose one of the eight vault icons"},
           {"Work", "folder", "two\nlines", "a vault description is one line of up to 80 characters"}}) {
    auto refused = update_vault(settings, "work", c.name, c.icon, c.description, false);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message(), "invalid settings: " + c.message);
  }
  // Every other value is valid here, so only the unknown id can be the cause.
  EXPECT_TRUE(update_vault(settings, "nowhere", "Else", "folder", "", false).error().is<error::UnknownVault>());
}

TEST_F(DriveTest, CreateVaultRefusesBeforeTouchingTheDrive) {
  // Settings and file list are taken before the refused call and compared after it, so a folder
  // made or a setting written ahead of the icon check would show.
  const std::string before = testing::read_file(drive().config_file());
  const auto files = testing::listing(root());
  EXPECT_FALSE(create_vault(drive(), "Travel", "star", "", false));
  EXPECT_EQ(testing::read_file(drive().config_file()), before);
  EXPECT_EQ(testing::listing(root()), files);

  // The call chooses the id itself, so the checks below use the returned one for both the settings
  // entry and the folder name.
  auto id = create_vault(drive(), "Travel", "plane", "Trips and tickets", true);
  ASSERT_TRUE(id) << id.error().message();
  // Read anew from the drive and kept in a local, because `vault` points into it.
  const auto settings = drive().config();
  const auto* vault = settings->vault_for(*id);
  ASSERT_NE(vault, nullptr);
  EXPECT_EQ(vault->icon, "plane");
  EXPECT_TRUE(vault->isolated);
  EXPECT_TRUE(fs::is_directory(root() / *id));
}

}  // namespace
}  // namespace pemrik_core::access
