// Web access and the per-app links through pemrik-cmd, with the MCP tests' fake ngrok agent
// first on PATH: the states and their sentences, the token, the links and their keys, and an
// agent that dies.
#include "cmd_fixture.hpp"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;

// Puts a scripted ngrok in front of any real one and gives the drive one app, claude. A test
// switches web access on by command, learns from the agent's record file which local port it was
// pointed at, and then talks to that port directly, so no real tunnel is needed.
class Web : public CmdTest {
protected:
  void SetUp() override {
    CmdTest::SetUp();
    fs::create_directories(bin());
    // The link has to be called ngrok, since the program is looked up on PATH by that name.
    fs::create_symlink(PEMRIK_FAKE_NGROK, bin() / "ngrok");
    edit([](auto& settings) {
      pemrik_core::config::ClientDef app;
      app.id = "claude";
      app.name = "Claude";
      app.allow = {"/work"};
      settings.client.push_back(app);
    });
  }
  std::vector<std::string> environment() const override {
    auto env = CmdTest::environment();
    // The fake folder goes first so that its ngrok wins; the rest of PATH follows so that other
    // programs are still found.
    env.push_back("PATH=" + bin().string() + ":" + std::getenv("PATH"));
    env.push_back("FAKE_NGROK_RECORD=" + (temp_.path() / "record.json").string());
    return env;
  }
  fs::path bin() const { return temp_.path() / "fake-bin"; }
  // Serves every command that answers with the web state, not just web_status. An error reply is
  // recorded as a failure and gives null, so the test goes on with null fields.
  nlohmann::json status(std::string_view cmd_name = "web_status", std::string_view args = "{}") {
    auto reply = nlohmann::json::parse(cmd().call(cmd_name, args));
    EXPECT_TRUE(reply.contains("ok")) << reply;
    return reply["ok"];
  }
  // The local port the fake agent forwards to, from what it recorded.
  int target_port() const {
    std::ifstream in(temp_.path() / "record.json");
    // Parsing without exceptions turns a missing or half-written record into a discarded value,
    // and the port into 0.
    auto record = nlohmann::json::parse(in, nullptr, false);
    if (record.is_discarded()) return 0;
    auto target = record["target"].get<std::string>();
    // Only what follows the last colon counts, so a target ending in :4321 gives 4321 with or
    // without a scheme in front.
    return std::stoi(target.substr(target.rfind(':') + 1));
  }
  static bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    for (std::string line; std::getline(tcp, line);)
      if (line.find(std::string("0100007F") + hex + " 00000000:0000 0A") != std::string::npos) return true;
    return false;
  }
  // An MCP request with the key of a link, straight to the local server: its status code.
  static long post(const std::string& link, int port) {
    const auto key = link.substr(link.rfind('/') + 1);
    const auto host = link.substr(8, link.find('/', 8) - 8);
    const std::string command = "curl -s -o /dev/null -w '%{http_code}' -H 'Host: " + host + "' -H 'Content-Type: application/json' "
                                "-H 'Accept: application/json, text/event-stream' -d '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}' "
                                "http://127.0.0.1:" + std::to_string(port) + "/mcp/" + key;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    char code[8] = {};
    // One byte stays unread, so the zeroed buffer always ends the text. No output gives -1, while
    // curl prints 000 when it cannot connect, which gives 0.
    const auto got = std::fread(code, 1, sizeof code - 1, out);
    ::pclose(out);
    return got ? std::atol(code) : -1;
  }
};

TEST_F(Web, StatesAndTheirSentences) {
  EXPECT_EQ(cmd().call("web_status"),
            R"({"ok":{"mode":"ngrok","enabled":false,"online":false,"url":null,"error":null,"has_token":false}})");
  // Enabled is the user's switch and online the actual state, so the switch stays on without a
  // token and the error says what is lacking.
  EXPECT_EQ(cmd().call("set_web_access", R"({"on":true})"),
            R"({"ok":{"mode":"ngrok","enabled":true,"online":false,"url":null,"error":"Paste your ngrok token first (step 2 below).","has_token":false}})");
  // A space inside, nothing but spaces, and a no-break space inside. None of them is stored:
  // has_token is still false further down.
  for (const char* token : {"a b", "   ", "tok\u00a0en"})
    EXPECT_EQ(cmd().call("set_ngrok_token", nlohmann::json({{"token", token}}).dump()), R"({"error":"Paste the token exactly as ngrok shows it."})");
  ASSERT_EQ(cmd().call("set_feature", R"({"name":"web_access","value":"off"})").substr(0, 6), R"({"ok":)");
  // The token is still missing, but the feature being off is reported ahead of it.
  EXPECT_EQ(status()["error"], "Web access is turned off for this Pemrik (the web_access feature is \"off\").");
  ASSERT_EQ(cmd().call("set_feature", R"({"name":"web_access","value":"relay"})").substr(0, 6), R"({"ok":)");
  EXPECT_EQ(status()["error"], "the Pemrik relay isn't set up yet: set relay_url in Settings \u2192 Features");
  EXPECT_EQ(cmd().call("set_web_access", R"({"on":false})"),
            R"({"ok":{"mode":"relay","enabled":false,"online":false,"url":null,"error":null,"has_token":false}})");
  // A link needs web access running, not even an app.
  EXPECT_EQ(cmd().call("web_link", R"({"app":"nobody"})"), R"({"ok":null})");
  // Resetting looks the app up even while web access is off, unlike asking for its link.
  EXPECT_EQ(cmd().call("reset_web_link", R"({"app":"nobody"})"), R"({"error":"That app was removed."})");
  EXPECT_EQ(cmd().call("reset_web_link", R"({"app":"claude"})"), R"({"ok":null})");
  // The null above only means there is no address to build a link from; the app got its key all
  // the same.
  EXPECT_TRUE(settings().client[0].key_sha256);
}

TEST_F(Web, ABadTokenLeavesNothingListening) {
  ASSERT_EQ(cmd().call("set_web_access", R"({"on":true})").substr(0, 6), R"({"ok":)");
  // With the switch already on, saving the token is what starts the agent. Spaces around a token
  // are let through, unlike those inside one.
  auto reply = status("set_ngrok_token", R"({"token":" bad "})");
  // A token that ngrok refuses stays stored.
  EXPECT_EQ(reply["has_token"], true);
  EXPECT_EQ(reply["online"], false);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("ngrok didn't accept that token — copy it again from ")) << reply;
  const int port = target_port();
  // A port of 0 would make the next check pass without proving anything.
  ASSERT_GT(port, 0);
  EXPECT_FALSE(listening(port));
}

TEST_F(Web, LinksAreTheAppsOwnAndANewOneShutsTheOldOut) {
  ASSERT_EQ(cmd().call("set_ngrok_token", R"({"token":"good"})").substr(0, 6), R"({"ok":)");
  auto on = status("set_web_access", R"({"on":true})");
  ASSERT_EQ(on["online"], true) << on;
  EXPECT_FALSE(on["url"].get<std::string>().ends_with("/"));
  // Read once for the whole test: every request below goes to this port, so keys must change on
  // the running server.
  const int port = target_port();
  EXPECT_TRUE(listening(port));
  auto link = nlohmann::json::parse(cmd().call("web_link", R"({"app":"claude"})"))["ok"].get<std::string>();
  EXPECT_TRUE(std::regex_match(link, std::regex("https://fake-[0-9]+\\.ngrok\\.test/mcp/pmk_[0-9a-f]{64}"))) << link;
  // Asking again gives the same link; only a reset makes a new key.
  EXPECT_EQ(nlohmann::json::parse(cmd().call("web_link", R"({"app":"claude"})"))["ok"], link);
  EXPECT_EQ(post(link, port), 200);
  auto fresh = nlohmann::json::parse(cmd().call("reset_web_link", R"({"app":"claude"})"))["ok"].get<std::string>();
  EXPECT_NE(fresh, link);
  // A 401 comes from a server that is up and refuses the key, not from one that has gone.
  EXPECT_EQ(post(link, port), 401);
  EXPECT_EQ(post(fresh, port), 200);
  // Removing the app takes its key with it.
  ASSERT_EQ(cmd().call("remove_app", R"({"app":"claude"})"), R"({"ok":null})");
  EXPECT_EQ(post(fresh, port), 401);
  EXPECT_EQ(cmd().call("web_link", R"({"app":"claude"})"), R"({"error":"That app was removed."})");
}

TEST_F(Web, AnAgentThatDiesShowsAsFailed) {
  ASSERT_EQ(cmd().call("set_ngrok_token", R"({"token":"good"})").substr(0, 6), R"({"ok":)");
  ASSERT_EQ(status("set_web_access", R"({"on":true})")["online"], true);
  const int port = target_port();
  // The agent is the only child of pemrik-cmd that runs the fake script.
  std::string children;
  // Linux lists a child under the thread that started it, so every thread of pemrik-cmd is looked
  // at until one has a child.
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(cmd().pid()) / "task"))
    if (children.empty()) std::ifstream(task.path() / "children") >> children;
  ASSERT_FALSE(children.empty());
  // SIGKILL cannot be caught, so the agent ends without reporting anything.
  ASSERT_EQ(::kill(std::stoi(children), SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  nlohmann::json now;
  // The death is noticed a little later, so the state is asked for every 50 ms for up to two
  // seconds, and at least once.
  do {
    now = status();
    if (now["online"] == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() - killed < std::chrono::seconds(2));
  EXPECT_EQ(now["online"], false) << now;
  EXPECT_TRUE(now["error"].get<std::string>().starts_with("couldn't reach ngrok: ")) << now;
  // The local server must go down with its agent.
  EXPECT_FALSE(listening(port));
}

}  // namespace
}  // namespace pemrik_desktop::testing
