// The AI app commands through pemrik-cmd: ids made from names, the access lists one vault
// at a time, revoking and removing, with the exact replies.
#include "cmd_fixture.hpp"

#include "pemrik_core/activity.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_desktop::testing {
namespace {

using Apps = CmdTest;

// Runs the commands that add, list, change, revoke and remove AI apps, and checks their replies
// together with the settings they save. An app must be added before the other commands can name
// it, and its id is made from the name it was given. Access is kept as lists of paths, so changing
// one vault can mean rewriting an entry that covers several. The last test follows one app from
// adding to removal and then looks for the traces in the activity log.
TEST_F(Apps, AddAppMakesIdsFromNames) {
  struct Case {
    const char* name;
    const char* reply;
  };
  // A run of other characters becomes one hyphen, so "My Bot!! 2" gives my-bot-2, and none is left
  // at the end of "Café". Ids stop at 40 characters: the 42 letters lose their last two. In the
  // last case the 40th character is the hyphen for the space, and it stays, so the cut comes after
  // the ends are cleaned.
  const Case cases[] = {
      {"Claude Desktop", R"({"ok":"claude-desktop"})"},
      {"My Bot!! 2", R"({"ok":"my-bot-2"})"},
      {"LM Studio 0.3", R"({"ok":"lm-studio-0-3"})"},
      {"Café", R"({"ok":"caf"})"},
      {"!!!", R"({"error":"Give the app a name with some letters or numbers."})"},
      {"日本語", R"({"error":"Give the app a name with some letters or numbers."})"},
      {"  Claude desktop ", R"({"error":"  Claude desktop  is already in the list."})"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnop", R"({"ok":"abcdefghijklmnopqrstuvwxyzabcdefghijklmn"})"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklm nop", R"({"ok":"abcdefghijklmnopqrstuvwxyzabcdefghijklm-"})"},
  };
  // The cases share one settings file and build on each other: "  Claude desktop " is refused
  // because the first case already took its id. The message quotes the name as typed, blanks
  // included.
  for (const auto& c : cases)
    EXPECT_EQ(cmd().call("add_app", nlohmann::json({{"name", c.name}}).dump()), c.reply) << c.name;
  // The name keeps its capitals and its space; the id alone is reduced.
  EXPECT_EQ(settings().client[0].name, "Claude Desktop");
  const auto list = cmd().call("list_apps");
  EXPECT_TRUE(list.starts_with(
      R"({"ok":[{"id":"claude-desktop","name":"Claude Desktop","allow":[],"deny":[],"write":[],"notes":null,"last_used":null},)"))
      << list;
}

TEST_F(Apps, LastUsedIsTheNewestEntryOfTheApp) {
  ASSERT_EQ(cmd().call("add_app", R"({"name":"Claude"})"), R"({"ok":"claude"})");
  auto event = pemrik_core::activity::Event::make("claude", "ls", "ls /");
  // A late date doesn't help the entry: its place in the log decides whether it is found, and
  // last_used comes back null below.
  event.at = "2026-12-01T10:00:00.000+00:00";
  ASSERT_TRUE(pemrik_core::activity::record(drive(), event));
  // 5000 entries of others push it out of sight.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(pemrik_core::activity::record(drive(), pemrik_core::activity::Event::make("other", "ls", "ls /")));
  EXPECT_EQ(cmd().call("list_apps"), R"({"ok":[{"id":"claude","name":"Claude","allow":[],"deny":[],"write":[],"notes":null,"last_used":null}]})");
}

TEST_F(Apps, SetVaultAccessChangesOneVault) {
  ASSERT_EQ(cmd().call("add_app", R"({"name":"Bot"})"), R"({"ok":"bot"})");
  struct Step {
    // Puts the app into the state the step starts from, before the command runs.
    std::function<void(pemrik_core::config::ClientDef&)> before;
    const char* args;
    const char* reply;
    // What the saved lists must hold afterwards, in this order of entries.
    std::vector<std::string> allow, deny, write;
    std::optional<std::string> notes;
  };
  using V = std::vector<std::string>;
  // An entry for "/" has to be split when one vault changes: taking work away leaves /persona and
  // /personal allowed, and opening work under a denied "/" leaves those two denied. Closing work
  // when "/" is denied changes nothing. Granting write replaces /work/Projects with /work and
  // drops the denial "/Work" despite its capital, but keeps the narrower /work/Secret. A notes
  // folder inside the vault survives read access and is cleared with none.
  const Step steps[] = {
      {[](auto& c) { c.allow = {"/"}; }, R"({"app":"bot","vault":"work","access":"none"})", R"({"ok":null})",
       V{"/persona", "/personal"}, V{}, V{}, std::nullopt},
      {[](auto& c) { c.deny = {"/"}; }, R"({"app":"bot","vault":"work","access":"read"})", R"({"ok":null})",
       V{"/work"}, V{"/persona", "/personal"}, V{}, std::nullopt},
      {[](auto& c) { c.deny = {"/"}; }, R"({"app":"bot","vault":"work","access":"none"})", R"({"ok":null})",
       V{}, V{"/"}, V{}, std::nullopt},
      {[](auto& c) { c.deny = {"/work/Secret", "/Work"}; c.allow = {"/work/Projects"}; }, R"({"app":"bot","vault":"work","access":"write"})",
       R"({"ok":null})", V{"/work"}, V{"/work/Secret"}, V{"/work"}, std::nullopt},
      {[](auto& c) { c.allow = {"/work"}; c.notes = "/work/Notes"; }, R"({"app":"bot","vault":"work","access":"read"})", R"({"ok":null})",
       V{"/work"}, V{}, V{}, "/work/Notes"},
      {[](auto& c) { c.allow = {"/work"}; c.notes = "/work/Notes"; }, R"({"app":"bot","vault":"work","access":"none"})", R"({"ok":null})",
       V{}, V{}, V{}, std::nullopt},
  };
  for (const auto& step : steps) {
    edit([&](auto& settings) {
      auto& client = settings.client[0];
      // Starts from an empty definition so that no list or notes folder carries over from the step
      // before. The id must be put back, as the commands find the app by it.
      client = pemrik_core::config::ClientDef{};
      client.id = "bot";
      client.name = "Bot";
      step.before(client);
    });
    EXPECT_EQ(cmd().call("set_vault_access", step.args), step.reply) << step.args;
    // Read again after the command, so this is what was saved and not what edit() wrote.
    const auto client = settings().client[0];
    EXPECT_EQ(client.allow, step.allow) << step.args;
    EXPECT_EQ(client.deny, step.deny) << step.args;
    EXPECT_EQ(client.write, step.write) << step.args;
    EXPECT_EQ(client.notes, step.notes) << step.args;
  }
}

TEST_F(Apps, SetVaultAccessRefusalsSaveNothing) {
  ASSERT_EQ(cmd().call("add_app", R"({"name":"Bot"})"), R"({"ok":"bot"})");
  ASSERT_EQ(cmd().call("revoke_app", R"({"app":"bot"})"), R"({"ok":null})");
  // Taken after the app was added and revoked, so a difference at the end can come from the
  // refused calls alone.
  const auto before = settings();
  struct Case {
    const char* args;
    const char* reply;
  };
  // Access words are matched with their case, so "Read" is refused. The refused word is quoted
  // with escapes, and the JSON reply escapes it once more. The name ".." fails as a path before it
  // is looked up as a vault.
  const Case cases[] = {
      {R"({"app":"bot","vault":"work","access":"Read"})", R"({"error":"\"Read\" isn't none, read or write"})"},
      {R"({"app":"bot","vault":"work","access":"say \"hi\"\n"})", R"({"error":"\"say \\\"hi\\\"\\n\" isn't none, read or write"})"},
      {R"({"app":"gone","vault":"work","access":"read"})", R"({"error":"That app was removed."})"},
      {R"({"app":"bot","vault":"trips","access":"read"})", R"({"error":"unknown vault \"trips\""})"},
      {R"({"app":"bot","vault":"..","access":"read"})", R"({"error":"invalid path \"..\": `.` and `..` are not allowed"})"},
      {R"({"app":"bot","access":"read"})", R"({"error":"command set_vault_access missing required key vault"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd().call("set_vault_access", c.args), c.reply) << c.args;
  // Compares the whole settings, so a partly applied change to another field would show too.
  EXPECT_EQ(settings(), before);
}

TEST_F(Apps, RevokeKeepsTheFirstRecordAndRemoveLogs) {
  ASSERT_EQ(cmd().call("add_app", R"({"name":"Bot"})"), R"({"ok":"bot"})");
  ASSERT_EQ(cmd().call("set_vault_access", R"({"app":"bot","vault":"work","access":"write"})"), R"({"ok":null})");
  ASSERT_EQ(cmd().call("revoke_app", R"({"app":"bot"})"), R"({"ok":null})");
  // The lists are already empty this time. Recording them again would replace /work with nothing
  // and lose what the app had before.
  ASSERT_EQ(cmd().call("revoke_app", R"({"app":"bot"})"), R"({"ok":null})");
  auto client = settings().client[0];
  EXPECT_EQ(client.revoked_allow, std::vector<std::string>{"/work"});
  EXPECT_EQ(client.revoked_write, std::vector<std::string>{"/work"});
  EXPECT_TRUE(client.allow.empty());
  EXPECT_EQ(cmd().call("revoke_app", R"({"app":"nobody"})"), R"x({"error":"unknown AI app \"nobody\" (add it on the AI access screen of the Pemrik window)"})x");
  // Given a vault again, it is an ordinary app again.
  ASSERT_EQ(cmd().call("set_vault_access", R"({"app":"bot","vault":"work","access":"read"})"), R"({"ok":null})");
  // The record must be absent, not just an empty list: it is what sets a revoked app apart.
  EXPECT_FALSE(settings().client[0].revoked_allow);
  // Removing an unknown app succeeds, while revoking one is an error.
  EXPECT_EQ(cmd().call("remove_app", R"({"app":"nobody"})"), R"({"ok":null})");
  EXPECT_EQ(cmd().call("remove_app", R"({"app":"bot"})"), R"({"ok":null})");
  EXPECT_TRUE(settings().client.empty());
  auto log = cmd().call("activity", R"({"filter":"you","limit":10})");
  // Looks for the details wherever they are, so their order is not checked. Removing the unknown
  // app is logged as well.
  for (const char* detail : {"Removed AI app bot", "Removed AI app nobody", "Revoked access for bot", "Added AI app bot"})
    EXPECT_NE(log.find(std::string("\"detail\":\"") + detail + "\""), std::string::npos) << detail << "\n" << log;
}

}  // namespace
}  // namespace pemrik_desktop::testing
