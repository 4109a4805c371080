// The Notion and Slack sign-ins end to end, as a user runs them: sync-driver in its own
// process, the test browser as the default http handler, MCP servers made with the MCP SDK
// (fake-mcp.mjs) and the real Secret Service.
#include "../../node_fake.hpp"
#include "../../sync_fixture.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <regex>

namespace pemrik_sync {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::shell;
using testing::write_file;

// Single quotes keep the shell from splitting a path or expanding it, so the path itself must hold
// no single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A port of 127.0.0.1 that nothing listens on now, for the sign-in to listen on later. It is
// drawn below the kernel's range for outgoing connections: a port the kernel hands out there
// can be taken as the source port of any other program's connection before the sign-in listens.
int free_port() {
  // Used when the kernel's range can't be opened; it is the usual start of that range on Linux.
  int lowest_ephemeral = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> lowest_ephemeral;
  std::random_device seed;
  std::mt19937 draw(seed());
  // The distribution needs its lower bound no greater than its upper one. A range starting at
  // 32768 gives ports 10000 to 32767; one starting at 1024 would give 1023 as the upper bound, so
  // the maximum lifts it to 10001.
  std::uniform_int_distribution<int> ports(10000, std::max(10001, lowest_ephemeral - 1));
  for (int tries = 0; tries < 200; ++tries) {
    const int port = ports(draw);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Binding is the whole probe: the socket never listens or connects, and closing it releases
    // the port for the sign-in.
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    if (!taken) return port;
  }
  // No port was free in 200 draws; callers get 0, which is not a port a redirect address can name.
  return 0;
}

// The stored item with its expiry (now plus an hour) written as 0.
std::string without_expiry(std::string text) {
  // The time differs on each run, so it can't be part of an exact comparison:
  // "expires_at":1712345678 becomes "expires_at":0 and the rest of the text stays byte for byte.
  return std::regex_replace(text, std::regex(R"("expires_at":[0-9]+)"), R"("expires_at":0)");
}

// Runs one sign-in per connect() against a fake server that start() launches. The two meet only
// through files in the test's folder: start() writes the addresses to endpoints.json, which the
// driver is given on its command line; the server keeps its state and its request log under
// state_; and the browser script is told to log under pages_. A test therefore calls start()
// before connect(), and reads the logs and the keyring afterwards.
class McpSignIn : public testing::SyncDriveTest {
protected:
  void SetUp() override {
    // The variable marks a session whose keyring the tests may fill and clear. GoogleTest still
    // calls TearDown() after a skip in SetUp(), which is why the same check stands there too:
    // without it, a skipped run would clear the user's own items.
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_sync_mcp_sign_in";
    SyncDriveTest::SetUp();
    std::filesystem::create_directories(xdg_ / "data" / "applications");
    std::filesystem::create_directories(xdg_ / "config");
    std::filesystem::create_directories(xdg_ / "system");
    // The desktop entry makes the script an application that can open http addresses; %u is where
    // the launcher puts the address. The entry alone only offers the application, and
    // mimeapps.list below makes it the default.
    write_file(xdg_ / "data/applications/pemrik-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" PEMRIK_SYNC_SOURCE
               "/tests/scripts/browser.sh %u\nMimeType=x-scheme-handler/http;\n");
    write_file(xdg_ / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=pemrik-test-browser.desktop\n");
  }
  void TearDown() override {
    // Clears by service alone, so tokens, client registrations and Slack app secrets all go,
    // whatever their account key, and the next test begins with none.
    if (std::getenv("PEMRIK_SECRET_SERVICE")) (void)shell("secret-tool clear service org.pemrik.Desktop");
  }

  // Starts the fake for one service and points the driver at it. A second call replaces the
  // running server but keeps the state folder and the callback port, so a test can change the
  // server's behaviour between two sign-ins.
  void start(const std::string& service, json options = json::object()) {
    // Only Slack's fake is told the redirect address in advance, because a Slack app is set up
    // beforehand while a Notion client sends its address when it registers.
    if (service == "slack") options["redirect_uri"] = "http://localhost:" + std::to_string(port_) + "/callback";
    fake_.emplace("fake-mcp.mjs", std::vector<std::string>{service, state_.string(), options.dump()});
    ASSERT_TRUE(fake_->port()) << "the MCP fake did not start";
    write_file(folder_.path() / "endpoints.json",
               json{{service + "_mcp", fake_->url("/mcp")}, {service + "_port", port_}}.dump());
  }
  // Runs the driver to its end and returns its exit status with both output streams in one text,
  // so tests can compare error sentences through out. The XDG variables apply to this one command;
  // XDG_DATA_DIRS names an empty folder, which keeps the machine's own browsers out of the choice.
  testing::Shell connect(const std::string& service, int limit = 30) {
    const std::string env = "env XDG_DATA_HOME=" + quoted(xdg_ / "data") +
                            " XDG_CONFIG_HOME=" + quoted(xdg_ / "config") +
                            " XDG_DATA_DIRS=" + quoted(xdg_ / "system") + " PEMRIK_BROWSER_LOG=" + quoted(pages_);
    return shell(env + " " PEMRIK_SYNC_DRIVER " --drive " + quoted(root()) + " --endpoints " +
                 quoted(folder_.path() / "endpoints.json") + " --sign-in-limit " + std::to_string(limit) + " connect-" +
                 service + " personal 2>&1");
  }
  // The server stopped and started again on its address with the options, knowing its
  // clients and tokens unless it forgets them.
  void restart(json options, bool forget = false) {
    // Read before the reset, since the port is asked of the object that the reset destroys.
    const int port = *fake_->port();
    fake_.reset();
    if (forget) {
      // Edited between the two servers, when neither is using the file. Only these four maps are
      // emptied; every other key of the state is written back as it was.
      auto state = json::parse(read_file(state_ / "state.json"));
      for (const char* kept : {"clients", "codes", "access", "refresh"}) state[kept] = json::object();
      write_file(state_ / "state.json", state.dump());
    }
    // The stored registration is keyed by the server's address, port included. On another port the
    // driver would look up a different key and find no registration.
    options["port"] = port;
    start("notion", std::move(options));
  }
  // Gives an empty text when no item has this key, which the tests use to check that nothing was
  // stored. The key is quoted because an account may hold a space, as in "slack:acme corp".
  std::string secret(const std::string& key) {
    return shell("secret-tool lookup service org.pemrik.Desktop account '" + key + "'").out;
  }
  // The log holds one JSON object per line and runs on through restarts, so counts cover the whole
  // test and not just the latest server. A log that doesn't exist yet gives an empty list.
  std::vector<json> requests() {
    std::vector<json> out;
    std::ifstream in(state_ / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  // Keeps the requests to /mcp that carried a message, in the order they were logged, and so
  // leaves out registration and token requests.
  std::vector<json> posted() {
    std::vector<json> out;
    for (auto& entry : requests())
      if (entry.value("path", "") == "/mcp" && entry.contains("message")) out.push_back(entry);
    return out;
  }
  // Counts the log entries that have this key, whatever its value.
  int count(const char* key) {
    int found = 0;
    for (const auto& entry : requests()) found += entry.contains(key) ? 1 : 0;
    return found;
  }

  // Drawn once per test, so every sign-in of a test has the same redirect address and a stored
  // registration stays usable.
  int port_ = free_port();
  std::filesystem::path xdg_ = folder_.path() / "xdg";
  std::filesystem::path pages_ = folder_.path() / "pages";
  std::filesystem::path state_ = folder_.path() / "server";
  // Empty until start(). As a member of the derived class it is destroyed before the base's
  // folder_, where the server keeps its files.
  std::optional<testing::NodeFake> fake_;
};

TEST_F(McpSignIn, NotionRegistersOnceAndKeepsTheTokens) {
  start("notion");
  const auto first = connect("notion");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out, R"({"provider":"notion","account":"ada@example.com","vault":"personal","services":["pages"],)"
                       R"("live":["pages"]})"
                       "\n");
  const std::string server = fake_->url("/mcp");
  // The item's key is the provider and the account. The numbers in the expected names rise
  // together: client-1, then access-3 and refresh-4. Slack, which doesn't register, gets access-2
  // and refresh-3 in its test below.
  EXPECT_EQ(without_expiry(secret("notion:ada@example.com")),
            R"({"server":")" + server + R"(","token_endpoint":")" + fake_->url("/token") +
                R"(","client_id":"client-1","access_token":"access-3","refresh_token":"refresh-4","expires_at":0,)"
                R"("workspace":"W1"})");
  // The registration is stored apart from the tokens and under the server's address, so it belongs
  // to no account and can outlive a failed sign-in.
  EXPECT_EQ(secret("mcp-client:" + server),
            R"({"client_id":"client-1","client_secret":null,"redirect_uri":"http://127.0.0.1:)" +
                std::to_string(port_) + R"(/callback"})");
  const std::string opened = read_file(pages_ / "opened");
  EXPECT_EQ(opened.find("scope="), std::string::npos) << opened;

  // The handshake as the server saw it.
  const auto messages = posted();
  // Guards the indexing below. The messages are compared as parsed JSON, so spacing and key order
  // don't matter.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0]["message"], json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{
      "protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"Pemrik","version":"0.1.0"}}})"));
  // The session is null on the first message and a text on the second, so the client must take it
  // from the answer to initialize and send it from then on.
  EXPECT_EQ(messages[0]["session"], nullptr);
  EXPECT_EQ(messages[1]["message"], json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_TRUE(messages[1]["session"].is_string());
  EXPECT_EQ(messages[1]["version"], "2025-06-18");
  EXPECT_EQ(messages[1]["authorization"], "Bearer access-3");

  // A repeated sign-in must change nothing visible: the same output, still one registration in the
  // log, and one connection in the settings, not a duplicate.
  const auto again = connect("notion");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(count("registration"), 1);
  EXPECT_EQ(settings().connection.size(), 1u);
}

TEST_F(McpSignIn, AServerThatForgotTheRegistrationIsSignedInToAtOnce) {
  start("notion");
  ASSERT_EQ(connect("notion").status, 0);
  const std::string server = fake_->url("/mcp");
  // Read before the restart, because the next sign-in overwrites this item.
  const auto first = json::parse(secret("mcp-client:" + server));
  // The server starts again on the same address without its clients or tokens: it would show
  // the browser its own invalid_client page and never send it back.
  restart(json::object(), true);
  ASSERT_EQ(fake_->url("/mcp"), server);
  // The short limit makes the difference visible: a sign-in that sent the browser off with the
  // forgotten client would get no answer and end with a failure when the limit ran out.
  const auto again = connect("notion", 3);
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(json::parse(again.out)["account"], "ada@example.com");
  const auto renewed = json::parse(secret("mcp-client:" + server));
  EXPECT_NE(renewed["client_id"], first["client_id"]);
  // One registration before the restart and one after it.
  EXPECT_EQ(count("registration"), 2);
  const std::string opened = read_file(pages_ / "opened");
  // The trailing & ends the value, so a client-1 can't be matched by the start of client-10.
  EXPECT_NE(opened.find("client_id=" + renewed["client_id"].get<std::string>() + "&"), std::string::npos) << opened;
}

TEST_F(McpSignIn, ASignInLeftUnfinishedKeepsTheRegistration) {
  start("notion");
  ASSERT_EQ(connect("notion").status, 0);
  const std::string server = fake_->url("/mcp");
  const std::string registered = secret("mcp-client:" + server);
  // The server keeps its clients here, but with this option the browser gets no answer, so the
  // limit of 2 ends the sign-in.
  restart(json{{"hold", true}});
  const auto waited = connect("notion", 2);
  EXPECT_EQ(waited.status, 1);
  // The sentence names 5 minutes whatever limit the command line set.
  EXPECT_EQ(waited.out, "sync-driver: Notion sign-in didn't finish: no answer from the browser within 5 minutes\n");
  EXPECT_EQ(secret("mcp-client:" + server), registered);

  // The server still knows the client, so the next sign-in uses it without registering.
  restart(json::object());
  const auto again = connect("notion");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(secret("mcp-client:" + server), registered);
  EXPECT_EQ(count("registration"), 1);
}

TEST_F(McpSignIn, TokensRenewedDuringTheSignInAreTheOnesKept) {
  // Tokens that live 30 seconds are renewed before each request: the tool list's and the
  // who-am-I call's. The second rotation is what is kept.
  start("notion", json{{"expires_in", 30}});
  const auto outcome = connect("notion");
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  const auto saved = json::parse(secret("notion:ada@example.com"));
  // Each renewal replaces both tokens: access-3 and refresh-4 from the sign-in become 5 and 6
  // before the tool list, then 7 and 8 before the who-am-I call. Saving either earlier pair would
  // leave a refresh token that has already been exchanged.
  EXPECT_EQ(saved["access_token"], "access-7");
  EXPECT_EQ(saved["refresh_token"], "refresh-8");
}

TEST_F(McpSignIn, RefusalsStoreNothing) {
  start("notion", json{{"decline", true}});
  auto declined = connect("notion");
  EXPECT_EQ(declined.status, 1);
  EXPECT_EQ(declined.out, "sync-driver: Notion sign-in didn't finish: you declined\n");
  EXPECT_EQ(secret("notion:ada@example.com"), "");
  EXPECT_NE(secret("mcp-client:" + fake_->url("/mcp")), "") << "the registration stays";

  start("notion");
  // Holds the callback port with another program. Its process id goes to a file because the shell
  // that started it has ended by the time it must be killed.
  const std::string held = "nc -l 127.0.0.1 " + std::to_string(port_);
  (void)shell(held + " >/dev/null 2>&1 & echo $! > " + quoted(folder_.path() / "nc.pid"));
  // Gives nc time to listen; if the driver came first, it would get the port and the sign-in would
  // go through.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto taken = connect("notion");
  (void)shell("kill $(cat " + quoted(folder_.path() / "nc.pid") + ")");
  EXPECT_EQ(taken.status, 1);
  // Only the start and the end are compared, because the reason in brackets between them comes
  // from the system.
  EXPECT_TRUE(
      taken.out.starts_with("sync-driver: Notion sign-in didn't finish: Pemrik waits for Notion's answer at "
                            "127.0.0.1:" +
                            std::to_string(port_) + ", but couldn't listen there ("))
      << taken.out;
  EXPECT_TRUE(taken.out.ends_with(") \u2014 close whatever uses that port and try again\n")) << taken.out;

  // The endpoints still describe the Notion server and no Slack one was started: the missing app
  // is reported before any server is needed.
  auto no_app = connect("slack");
  EXPECT_EQ(no_app.out,
            "sync-driver: Slack sign-in isn't set up yet \u2014 add your Slack app's Client ID and secret "
            "in Settings\n");
  EXPECT_TRUE(settings().connection.empty());
}

TEST_F(McpSignIn, SlackUsesTheUsersAppAndNamesTheTeam) {
  edit([](pemrik_core::config::Config& s) {
    // This secret differs from the keyring's on purpose, so the client_secret in the stored item
    // below shows which of the two was used.
    s.slack = pemrik_core::config::SlackApp{"1111111111.2222222222", "not-the-secret"};
  });
  // The secret the Connections screen stored wins over the settings' one.
  ASSERT_EQ(shell("printf s3cret | secret-tool store --label=x service org.pemrik.Desktop account "
                  "slack-app:1111111111.2222222222")
                .status,
            0);
  start("slack", json{{"client_id", "1111111111.2222222222"}, {"client_secret", "s3cret"}});
  const auto outcome = connect("slack");
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(json::parse(outcome.out)["account"], "Acme Corp");
  // The account is shown as "Acme Corp" but its key is in lower case.
  EXPECT_EQ(without_expiry(secret("slack:acme corp")),
            R"({"server":")" + fake_->url("/mcp") + R"(","token_endpoint":")" + fake_->url("/token") +
                R"(","client_id":"1111111111.2222222222","client_secret":"s3cret","access_token":"access-2",)"
                R"("refresh_token":"refresh-3","expires_at":0,"workspace":"T0123"})");
  const std::string opened = read_file(pages_ / "opened");
  // The address is form-encoded: %3A is a colon and + a space, so the list begins
  // "search:read.public search:read.private".
  EXPECT_NE(opened.find("scope=search%3Aread.public+search%3Aread.private+search%3Aread.mpim+search%3Aread.im+"
                        "channels%3Ahistory+groups%3Ahistory+mpim%3Ahistory+im%3Ahistory+users%3Aread+"
                        "users%3Aread.email"),
            std::string::npos)
      << opened;
  EXPECT_NE(opened.find("redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(port_) + "%2Fcallback"),
            std::string::npos);
}

TEST_F(McpSignIn, SlackRefusingTheCodeIsItsSentence) {
  edit([](pemrik_core::config::Config& s) {
    // An app with an ID but no secret, here or in the keyring.
    s.slack = pemrik_core::config::SlackApp{"1111111111.2222222222", std::nullopt};
  });
  start("slack", json{{"client_id", "1111111111.2222222222"}, {"grant", "invalid_grant"}});
  const auto outcome = connect("slack");
  EXPECT_EQ(outcome.out, "sync-driver: Slack sign-in didn't finish: Slack didn't accept the sign-in; try again\n");
  EXPECT_EQ(secret("slack:acme corp"), "");
  // Without a secret the token request must leave the field out entirely; a null or empty
  // client_secret would fail this check as well.
  for (const auto& entry : requests()) {
    if (entry.contains("token")) {
      EXPECT_FALSE(entry["token"].contains("client_secret"));
    }
  }
}

}  // namespace
}  // namespace pemrik_sync
