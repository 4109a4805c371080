// Claude Code through pemrik-cmd with a stand-in tool first on PATH, in a folder whose name
// holds a single quote: the status table, the 30-second reuse, a tool that hangs, and the
// sign-in script with the terminal stand-in that receives it.
#include "ai_fixture.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace config = pemrik_core::config;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// Runs the Claude Code commands against a shell script that plays the tool, steered by files in
// the temporary folder: one holds the sign-in status it prints, one makes it hang, and one records
// its runs. A test changes those files between calls and sees from the replies and the run count
// whether a status was read again or reused. The sign-in tests add a fake terminal that records
// its arguments, then check the script it was given.
class ClaudeCode : public AiTest {
protected:
  void SetUp() override {
    AiTest::SetUp();
    fs::create_directories(tool_folder());
    // Shell built-ins only, so the PATH may hold nothing else. Each run is counted; the status
    // is the text of `auth`; a file `hang` makes "auth status" never end.
    write_file(tool(), "#!/bin/sh\n"
                       "echo \"$*\" >> '" + (temp_.path() / "runs").string() + "'\n"
                       "if [ \"$1\" = --version ]; then echo ' 9.9.9 (Claude Code) '; exit 0; fi\n"
                       "if [ -e '" + (temp_.path() / "hang").string() + "' ]; then exec /bin/sleep 60; fi\n"
                       "while IFS= read -r line; do printf '%s\\n' \"$line\"; done < '" + (temp_.path() / "auth").string() + "'\n");
    // The tool is started as a program, so the written file needs the execute permission.
    fs::permissions(tool(), fs::perms::owner_all);
    // The script reads this file for its status, so it must exist before the first call.
    auth(R"({"loggedIn":false})");
  }
  std::vector<std::string> environment() const override {
    auto env = AiTest::environment();
    // Only an entry already in the base list is replaced. The tool's folder comes first so that it
    // wins over a claude installed on the computer.
    for (auto& entry : env)
      if (entry.starts_with("PATH=")) entry = "PATH=" + tool_folder().string() + ":" + bin().string() + ":/usr/bin:/bin";
    return env;
  }
  // The quote in the name forces the sign-in script to escape the path.
  fs::path tool_folder() const { return temp_.path() / "it's"; }
  fs::path tool() const { return tool_folder() / "claude"; }
  // The line feed is needed: the shell's read reports failure on a last line without one, and the
  // script's loop would end before printing it.
  void auth(const std::string& text) const { write_file(temp_.path() / "auth", text + "\n"); }
  // The tool records the arguments of each run, and just the --version lines are counted, so a
  // check that also asks for the sign-in status counts once. Before the first run there is no file
  // and the count is 0.
  int runs() const {
    std::ifstream in(temp_.path() / "runs");
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == "--version";
    return count;
  }
  fs::path script() const { return runtime() / "pemrik-claude-code" / "sign-in-to-claude-code"; }
};

TEST_F(ClaudeCode, StatusTable) {
  // The tool prints its version with a space on either side, and the reply has it trimmed.
  EXPECT_EQ(cmd().call("claude_code_status"),
            R"~({"ok":{"installed":true,"version":"9.9.9 (Claude Code)","signed_in":false,"email":null,"plan":null,"method":null}})~");
  edit([](config::Config& settings) { settings.ai.emplace().provider = config::AiProvider::ClaudeCode; });
  EXPECT_FALSE(ok(cmd().call("ai_status"))["has_key"].get<bool>());
  auth(R"({"loggedIn":true,"email":"ann@example.com","subscriptionType":"max","authMethod":"claude.ai"})");
  // This call also matters for the next one: it reads afresh and replaces the signed-out status
  // that ai_status would otherwise reuse.
  EXPECT_EQ(ok(cmd().call("claude_code_status"))["plan"], "max");
  EXPECT_TRUE(ok(cmd().call("ai_status"))["has_key"].get<bool>());
  const auto list = ok(cmd().call("list_models"));
  for (const auto& model : list["models"]) {
    if (model["provider"] == "claudecode") {
      EXPECT_EQ(model["readiness"], "ready") << model["id"];
    }
  }
}

TEST_F(ClaudeCode, TheAiStatusReusesAStatusFor30Seconds) {
  edit([](config::Config& settings) { settings.ai.emplace().provider = config::AiProvider::ClaudeCode; });
  cmd().call("ai_status");
  cmd().call("ai_status");
  cmd().call("list_models");
  // Three calls, one run: the first ai_status reads, the second and list_models reuse.
  EXPECT_EQ(runs(), 1);
  // The Settings card always reads afresh, and its reading is the one reused next.
  auth(R"({"loggedIn":true})");
  EXPECT_TRUE(ok(cmd().call("claude_code_status"))["signed_in"].get<bool>());
  EXPECT_TRUE(ok(cmd().call("ai_status"))["has_key"].get<bool>());
  // The fresh reading adds one run and the ai_status after it adds none, so 1 becomes 2.
  EXPECT_EQ(runs(), 2);
}

TEST_F(ClaudeCode, AHungToolIsGivenTenSeconds) {
  // The script answers --version before it looks for this file, so the tool still counts as
  // installed with its version while the sign-in status hangs. Its exec makes the sleep take the
  // shell's place in the same process.
  write_file(temp_.path() / "hang", "");
  cmd().call("speech_status");  // the driver is started outside the timing
  const auto started = std::chrono::steady_clock::now();
  // The driver is given 40 seconds so that its own wait outlasts the tool's ten. The upper bound
  // of 15 stays far below the 60 the script sleeps, so a call that waited for the tool to end
  // would fail.
  EXPECT_EQ(cmd().call("claude_code_status", "{}", std::chrono::seconds(40)),
            R"~({"ok":{"installed":true,"version":"9.9.9 (Claude Code)","signed_in":false,"email":null,"plan":null,"method":null}})~");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(ClaudeCode, SignInRunsTheToolsLoginInATerminal) {
  const auto record = temp_.path() / "terminal";
  // The arguments go to a .part file that is then renamed, so the loop waiting for the record
  // can't see it half written.
  write_file(bin() / "x-terminal-emulator", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".part'\n"
                                            "/bin/mv '" + record.string() + ".part' '" + record.string() + "'\n");
  fs::permissions(bin() / "x-terminal-emulator", fs::perms::owner_all);
  // The second round signs in with the script already there. The record is removed first, so the
  // wait can't be met by the earlier one.
  for (int round = 0; round < 2; ++round) {
    fs::remove(record);
    EXPECT_EQ(cmd().call("claude_code_sign_in"), R"({"ok":null})");
    // Waits at most 250 times 20 ms, 5 seconds, since the terminal may run after the reply.
    for (int i = 0; i < 250 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(record), "-e\n" + script().string() + "\n");
  }
  // Inside single quotes the shell takes a quote as '\'': close, an escaped quote, open again. So
  // it's is written as it'\''s.
  EXPECT_EQ(read_file(script()), "#!/bin/sh\nclear\n'" + temp_.path().string() + "/it'\\''s/claude' auth login\n");
  struct stat info {};
  ASSERT_EQ(::stat(script().c_str(), &info), 0);
  // The mask drops the file type and keeps the permission and special bits, so 0700 means the
  // owner alone and no special bit.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // One script, nothing half written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(script().parent_path()), fs::directory_iterator()), 1);
  // The script's third line runs exactly that tool.
  auth(R"({"loggedIn":true})");
  // The first sed takes the script's third line and the second swaps the login for --version, so
  // the quoted path is run by a real shell without starting a login.
  EXPECT_EQ(std::system(("/bin/sh -c \"$(/bin/sed -n 3p '" + script().string() + "' | /bin/sed 's/ auth login$/ --version/')\" > /dev/null").c_str()), 0);
}

TEST_F(ClaudeCode, WithoutATerminalTheOpenersSentence) {
  // PATH holds just the tool's folder, so no terminal can be found, while the tool still runs on
  // shell built-ins.
  CommandDriver driver(root(), {"HOME=" + home().string(), "PATH=" + tool_folder().string(), "XDG_RUNTIME_DIR=" + runtime().string()});
  EXPECT_EQ(driver.call("claude_code_sign_in"),
            R"({"error":"Couldn't open )" + script().string() + R"(: this computer has no terminal (x-terminal-emulator)."})");
}

TEST_F(ClaudeCode, WithoutTheToolTheProductPage) {
  fs::remove(tool());
  EXPECT_EQ(cmd().call("claude_code_status"),
            R"({"ok":{"installed":false,"version":null,"signed_in":false,"email":null,"plan":null,"method":null}})");
  // With no tool to log in with, the command still succeeds, opens the product page and writes no
  // script.
  EXPECT_EQ(cmd().call("claude_code_sign_in"), R"({"ok":null})");
  EXPECT_TRUE(cmd().wait_for_other(R"({"opened":"https://www.anthropic.com/claude-code"})"));
  EXPECT_FALSE(fs::exists(script()));
}

}  // namespace
}  // namespace pemrik_desktop::testing
