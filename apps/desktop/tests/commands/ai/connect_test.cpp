// Linking the Claude desktop app and Codex through pemrik-cmd: the files written (with their
// backups), the replies, and the settings of other servers that must survive.
#include "cmd_fixture.hpp"

#include "pemrik_desktop/commands/ai/connect.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// Calls the linking commands and compares both the reply and the bytes of the app's own settings
// file, JSON for Claude and TOML for Codex. Most tests follow one path: write a starting file, ask
// for the link, connect, disconnect, and check what is left of the user's content. The expected
// replies are built by helpers, so a test states just the file and whether the app is installed
// and connected. The last test calls the function that strips Pemrik's tables directly, without a
// driver.
class Connect : public CmdTest {
protected:
  void SetUp() override {
    CmdTest::SetUp();
    // The driver gets this path through --exe, and it is the command a correct entry must name.
    write_file(exe(), "#!/bin/sh\n");
    fs::permissions(exe(), fs::perms::owner_all);
    edit([](auto& settings) {
      // An app has to be in the settings to be connected; other ids are answered as removed. Names
      // equal ids here, so the "Claude" and "ChatGPT" in the replies can't come from the settings.
      for (const char* id : {"claude", "codex", "lm-studio"}) {
        pemrik_core::config::ClientDef app;
        app.id = id;
        app.name = id;
        settings.client.push_back(app);
      }
    });
  }
  fs::path claude_file() const { return home() / ".config/Claude/claude_desktop_config.json"; }
  // The place under the home folder; CodexHomeAndInstalledFollowThisComputer shows CODEX_HOME
  // moving it.
  fs::path codex_file() const { return home() / ".codex/config.toml"; }
  // The ordered type keeps the fields as listed. The plain json type sorts its keys, which would
  // put config_path before connected and break the exact comparison with the reply.
  std::string link(const fs::path& file, bool installed, bool connected, std::string_view name = "Claude",
                   std::string_view url = "https://claude.ai/download") const {
    return nlohmann::ordered_json({{"ok",
                                    {{"app_name", name},
                                     {"installed", installed},
                                     {"connected", connected},
                                     {"config_path", file.string()},
                                     {"download_url", url}}}})
        .dump();
  }
  std::string codex(bool installed, bool connected) const {
    return link(codex_file(), installed, connected, "ChatGPT", "https://github.com/openai/codex");
  }
  // The arguments as compact JSON text, so a comparison covers their order as well as their
  // values.
  std::string entry(std::string_view app) const {
    return nlohmann::json::array({"mcp", "--drive", root().string(), "--client", app}).dump();
  }
};

TEST_F(Connect, ClaudeFileIsMadeThenEmptiedOfOurEntry) {
  EXPECT_EQ(cmd().call("desktop_link", R"({"app":"claude"})"), link(claude_file(), false, false));
  // The app counts as not installed, yet connecting still writes the file and its folders.
  EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"claude"})"), link(claude_file(), false, true));
  // Keys come out in alphabetical order, so args precedes command, with two spaces of indent and a
  // final line feed.
  EXPECT_EQ(read_file(claude_file()),
            "{\n  \"mcpServers\": {\n    \"pemrik\": {\n      \"args\": [\n        \"mcp\",\n        \"--drive\",\n        \"" +
                root().string() + "\",\n        \"--client\",\n        \"claude\"\n      ],\n      \"command\": \"" + exe().string() +
                "\"\n    }\n  }\n}\n");
  // There was no file before, so there is nothing to back up.
  EXPECT_FALSE(fs::exists(claude_file().string() + ".before-pemrik"));
  // Connected already: the file is not touched and no backup is made.
  const auto written = fs::last_write_time(claude_file());
  EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"claude"})"), link(claude_file(), false, true));
  // The time is compared because writing the same text again would leave the content equal and go
  // unnoticed.
  EXPECT_EQ(fs::last_write_time(claude_file()), written);
  EXPECT_FALSE(fs::exists(claude_file().string() + ".before-pemrik"));
  EXPECT_EQ(cmd().call("disconnect_desktop", R"({"app":"claude"})"), link(claude_file(), false, false));
  // Our entry goes, while the mcpServers object that held it stays, now empty.
  EXPECT_EQ(read_file(claude_file()), "{\n  \"mcpServers\": {}\n}\n");
  // The backup appears now because disconnecting is the first write over an existing file.
  EXPECT_TRUE(fs::exists(claude_file().string() + ".before-pemrik"));
}

TEST_F(Connect, ClaudeKeepsOtherServersAndTheFirstBackup) {
  write_file(claude_file(), R"({"theme":"dark","mcpServers":{"other":{"command":"x","args":[]}}})");
  ASSERT_EQ(cmd().call("connect_desktop", R"({"app":"claude"})"), link(claude_file(), false, true));
  auto value = nlohmann::json::parse(read_file(claude_file()));
  EXPECT_EQ(value["theme"], "dark");
  EXPECT_EQ(value["mcpServers"]["other"]["command"], "x");
  // The backup is the user's text byte for byte, in its compact form, not a reformatted copy.
  EXPECT_EQ(read_file(claude_file().string() + ".before-pemrik"), R"({"theme":"dark","mcpServers":{"other":{"command":"x","args":[]}}})");
  ASSERT_EQ(cmd().call("disconnect_desktop", R"({"app":"claude"})"), link(claude_file(), false, false));
  // A second write must leave the first backup alone; replacing it would swap the user's original
  // for a file Pemrik had already changed.
  EXPECT_EQ(read_file(claude_file().string() + ".before-pemrik"), R"({"theme":"dark","mcpServers":{"other":{"command":"x","args":[]}}})");
  // An empty file counts as an empty object.
  write_file(claude_file(), "  \n");
  EXPECT_EQ(cmd().call("disconnect_desktop", R"({"app":"claude"})"), link(claude_file(), false, false));
  // Disconnecting adds no mcpServers where there was none.
  EXPECT_EQ(read_file(claude_file()), "{}\n");
}

TEST_F(Connect, AnEntryForAnotherProgramAppOrDriveIsRewritten) {
  const std::string elsewhere = (temp_.path() / "Other").string();
  // Each text differs from the right entry in one part: the client, the command, the drive, and
  // last a command whose file doesn't exist. A check that looked just for the key "pemrik" would
  // accept them all.
  const std::string cases[] = {
      R"({"mcpServers":{"pemrik":{"command":")" + exe().string() + R"(","args":["mcp","--drive",")" + root().string() + R"(","--client","codex"]}}})",
      R"({"mcpServers":{"pemrik":{"command":"/bin/sh","args":["mcp","--drive",")" + root().string() + R"(","--client","claude"]}}})",
      R"({"mcpServers":{"pemrik":{"command":")" + exe().string() + R"(","args":["mcp","--drive",")" + elsewhere + R"(","--client","claude"]}}})",
      R"({"mcpServers":{"pemrik":{"command":"/gone/pemrik","args":["mcp","--drive",")" + root().string() + R"(","--client","claude"]}}})",
  };
  for (const auto& text : cases) {
    write_file(claude_file(), text);
    // The link is asked for before connecting, so the entry must be seen as not ours and not
    // merely be overwritten.
    EXPECT_EQ(cmd().call("desktop_link", R"({"app":"claude"})"), link(claude_file(), false, false)) << text;
    EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"claude"})"), link(claude_file(), false, true)) << text;
    EXPECT_EQ(nlohmann::json::parse(read_file(claude_file()))["mcpServers"]["pemrik"]["args"].dump(), entry("claude")) << text;
  }
}

TEST_F(Connect, RefusalsLeaveTheFileAlone) {
  const std::string sentence = "Pemrik didn't change " + claude_file().string() + " because it couldn't read it. Fix or remove that file, then try again.";
  // Three ways to be unreadable: broken JSON, a top level that isn't an object, and an mcpServers
  // of the wrong type. The last two parse well, so the shape has to be checked before writing.
  for (const char* text : {"{not json", "[1,2]", R"({"mcpServers":[]})"}) {
    write_file(claude_file(), text);
    // The sentence goes through json so that the path in it is escaped as in the reply.
    EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"claude"})"), nlohmann::json({{"error", sentence}}).dump()) << text;
    EXPECT_EQ(read_file(claude_file()), text);
  }
  // This app is in the settings, so the refusal is about its kind and not about a missing entry.
  EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"lm-studio"})"),
            R"({"error":"Pemrik can't connect this app by itself; copy the settings below instead."})");
  EXPECT_EQ(cmd().call("disconnect_desktop", R"({"app":"lm-studio"})"), R"({"error":"Pemrik didn't connect this app."})");
  // Ids are matched by case: "Claude" is no known app, which gives null here and not an error.
  EXPECT_EQ(cmd().call("desktop_link", R"({"app":"Claude"})"), R"({"ok":null})");
  // desktop_link accepts this id, but connecting also needs it in the settings, where the fixture
  // has put just "claude".
  EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"claude-desktop"})"), R"({"error":"That app was removed."})");
  EXPECT_EQ(cmd().call("app_setup", R"({"app":"gone"})"), R"({"error":"That app was removed."})");
}

TEST_F(Connect, CodexKeepsOtherTablesAndCommentsThroughCrLf) {
  // Our server appears twice, as a table with a quoted name and as a sub-table for its
  // environment. Both must go, or the appended table would clash with what was left. The comments
  // and the other server belong to the user.
  const std::string before =
      "# my settings\r\nmodel = \"o4\"\r\n\r\n[mcp_servers.\"pemrik\"]\r\ncommand = \"old\"\r\n\r\n[mcp_servers.pemrik.env]\r\nA = \"1\"\r\n\r\n"
      "[mcp_servers.other] # keep\r\ncommand = \"other\"\r\n";
  write_file(codex_file(), before);
  // A table of ours with another command counts as not connected.
  EXPECT_EQ(cmd().call("desktop_link", R"({"app":"codex"})"), codex(false, false));
  EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"codex"})"), codex(false, true));
  // Line ends become plain line feeds, and the new table goes to the end after one blank line.
  EXPECT_EQ(read_file(codex_file()), "# my settings\nmodel = \"o4\"\n\n[mcp_servers.other] # keep\ncommand = \"other\"\n\n"
                                     "[mcp_servers.pemrik]\ncommand = \"" + exe().string() + "\"\nargs = [\"mcp\", \"--drive\", \"" +
                                         root().string() + "\", \"--client\", \"codex\"]\n");
  // The backup keeps the carriage returns, so the original can be restored exactly.
  EXPECT_EQ(read_file(codex_file().string() + ".before-pemrik"), before);
  EXPECT_EQ(cmd().call("disconnect_desktop", R"({"app":"codex"})"), codex(false, false));
  // The blank line added before our table goes with it; the line ends stay as plain line feeds.
  EXPECT_EQ(read_file(codex_file()), "# my settings\nmodel = \"o4\"\n\n[mcp_servers.other] # keep\ncommand = \"other\"\n");
  // Only ours: nothing is left.
  ASSERT_EQ(cmd().call("connect_desktop", R"({"app":"codex"})"), codex(false, true));
  // Cuts away all text before our table, so that disconnecting has nothing of the user's to keep.
  write_file(codex_file(), read_file(codex_file()).substr(read_file(codex_file()).find("[mcp_servers.pemrik]")));
  ASSERT_EQ(cmd().call("disconnect_desktop", R"({"app":"codex"})"), codex(false, false));
  // The file stays, with no bytes in it, and is not deleted.
  EXPECT_EQ(fs::file_size(codex_file()), 0u);
}

TEST_F(Connect, CodexRefusesWhatItCannotRead) {
  const std::string unreadable = "[broken\n";
  write_file(codex_file(), unreadable);
  const std::string sentence = "Pemrik didn't change " + codex_file().string() + " because it couldn't read it. Fix or remove that file, then try again.";
  EXPECT_EQ(cmd().call("connect_desktop", R"({"app":"codex"})"), nlohmann::json({{"error", sentence}}).dump());
  // Disconnecting refuses as well, since our table can't be told from the rest in a file that
  // doesn't parse.
  EXPECT_EQ(cmd().call("disconnect_desktop", R"({"app":"codex"})"), nlohmann::json({{"error", sentence}}).dump());
  EXPECT_EQ(read_file(codex_file()), unreadable);
  // Our server as an inline table: the new table can't be added beside it.
  const std::string inline_table = "mcp_servers = { pemrik = { command = \"x\" } }\n";
  write_file(codex_file(), inline_table);
  const auto reply = cmd().call("connect_desktop", R"({"app":"codex"})");
  // The start and the full path are pinned, but not the reason after the colon.
  EXPECT_TRUE(reply.starts_with(R"({"error":"Couldn't add Pemrik to )")) << reply;
  EXPECT_NE(reply.find("Couldn't add Pemrik to " + codex_file().string() + ": "), std::string::npos) << reply;
  // The failure comes before anything is written, so the user's file is unchanged.
  EXPECT_EQ(read_file(codex_file()), inline_table);
}

TEST_F(Connect, CodexHomeAndInstalledFollowThisComputer) {
  const auto codex_home = temp_.path() / "codex-home";
  const auto bin = temp_.path() / "path-bin";
  // An executable named codex on PATH is what makes that app count as installed.
  write_file(bin / "codex", "#!/bin/sh\n");
  fs::permissions(bin / "codex", fs::perms::owner_all);
  // For Claude the sign is a desktop entry in the applications folder of a data directory.
  write_file(home() / "share/applications/claude-desktop.desktop", "[Desktop Entry]\n");
  // A driver of its own, because the shared one has neither the PATH entry nor the CODEX_HOME this
  // test needs.
  CommandDriver driver(root(), {"HOME=" + home().string(), "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "CODEX_HOME=" + codex_home.string(),
                                "XDG_DATA_DIRS=" + (home() / "share").string(), "PATH=" + bin.string() + ":/usr/bin:/bin"},
                       {"--exe", exe().string()});
  // "chatgpt" leads to the same link as "codex", and config.toml sits directly in CODEX_HOME with
  // no .codex folder between.
  EXPECT_EQ(driver.call("desktop_link", R"({"app":"chatgpt"})"),
            link(codex_home / "config.toml", true, false, "ChatGPT", "https://github.com/openai/codex"));
  EXPECT_EQ(driver.call("desktop_link", R"({"app":"claude-desktop"})"), link(claude_file(), true, false));
}

TEST_F(Connect, AppSetupIsTheSameEntryWithoutALineFeed) {
  // The text is for pasting by hand, so it is offered for an app that Pemrik refuses to connect
  // itself. It is a JSON text inside a JSON reply, hence the second encoding by dump.
  EXPECT_EQ(cmd().call("app_setup", R"({"app":"lm-studio"})"),
            nlohmann::json({{"ok",
                             {{"json", "{\n  \"mcpServers\": {\n    \"pemrik\": {\n      \"args\": [\n        \"mcp\",\n        \"--drive\",\n        \"" +
                                           root().string() + "\",\n        \"--client\",\n        \"lm-studio\"\n      ],\n      \"command\": \"" +
                                           exe().string() + "\"\n    }\n  }\n}"}}}})
                .dump());
}

TEST(WithoutPemrik, DropsOurTablesInAnyQuoting) {
  struct Case {
    const char* text;
    const char* left;
  };
  // The rows cover trailing blank lines, spaces and single quotes in a header, and an array of
  // tables below ours. The name pemrik2 must survive, so comparing the start of the name isn't
  // enough. A removed table ends at the next header that isn't ours, as [b] shows.
  const Case cases[] = {
      {"a = 1\n[mcp_servers.pemrik]\nx = 1\n\n\n", "a = 1\n"},
      {"[mcp_servers . 'pemrik' ]\nx = 1\n[b]\ny = 2\n", "[b]\ny = 2\n"},
      {"[[mcp_servers.pemrik.list]]\nx = 1\n[mcp_servers.pemrik2]\ny = 2\n", "[mcp_servers.pemrik2]\ny = 2\n"},
      {"[mcp_servers.pemrik]\n\n  \n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(connect::without_pemrik(c.text), c.left) << c.text;
}

}  // namespace
}  // namespace pemrik_desktop::testing
