// Notion, Slack, GitHub code and Google Drive read live over the command-line MCP mode, as an
// AI app reads them: the real pemrik-desktop with PEMRIK_ENDPOINTS pointing at MCP servers
// made with the MCP SDK (the sync engine's fake-mcp.mjs), at the scripted GitHub fake serving
// a repository made by git, or at the Google fake, and the account tokens in a real Secret
// Service.
#include "github_repo.hpp"
#include "live/mcp/fake_mcp.hpp"
#include "mcp_session.hpp"
#include "node_fake.hpp"

#include "pemrik_secrets/secret_store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The page's id. File names carry it after the title, as in "Roadmap
// 0123456789abcdef0123456789abcdef.md".
const std::string kPage = "0123456789abcdef0123456789abcdef";

// The drive's settings up to its connections: the vault work, open to the app "a".
constexpr std::string_view kSettings = R"(version = 1

[[vault]]
id = "work"
name = "Work"

[[client]]
id = "a"
name = "App A"
allow = ["/work"]
)";

using pemrik_desktop::testing::holds;
using pemrik_desktop::testing::text_of;

// Writes the drive's settings: the vault and the app above, then `rest` (its connections).
void write_settings(const fs::path& drive, std::string_view rest) {
  // The folder must exist first, as opening a stream for writing creates the file but not its
  // folder.
  fs::create_directories(drive / ".pemrik");
  std::ofstream(drive / ".pemrik" / "config.toml") << kSettings << rest;
}

// One desktop in the MCP mode, its live folders' services named by the endpoints file.
class Desktop {
public:
  // The session lives as long as this object, so successive calls reach the same process and
  // whatever it keeps between them.
  Desktop(const fs::path& drive, const fs::path& endpoints)
      : session_(drive, {"PEMRIK_ENDPOINTS=" + endpoints.string()}) {}
  std::string call(const std::string& tool, const json& arguments) { return text_of(session_.call(tool, arguments)); }

private:
  pemrik_desktop::testing::Session session_;
};

// Runs two MCP fakes, Notion at index 0 of fakes_ and Slack at index 1. Each account's sign-in
// exists twice and must agree: in the fake's state.json and in the keyring entry written by
// store(), with client "c", "access-1" and "refresh-1" in both.
class KeyringLiveMounts : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    std::string pattern = (fs::temp_directory_path() / "pemrik-live-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so `pattern` then holds the real path. root_
    // is set only after that worked, and TearDown relies on it.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    write_settings(root_ / "Drive", R"(
[[connection]]
provider = "notion"
account = "Ada"
vault = "work"
services = ["pages"]
live = ["pages"]

[[connection]]
provider = "slack"
account = "Acme Corp"
vault = "work"
services = ["messages"]
live = ["messages"]
)");
    // This order fixes the indexes that the endpoints file, the store() calls and the tests use.
    for (const char* service : {"notion", "slack"}) {
      const fs::path state = root_ / service;
      fs::create_directories(state);
      // The servers already know the accounts' tokens: Notion's access token has run out.
      const long now = static_cast<long>(std::time(nullptr));
      // Written before the fake starts on this folder. Notion's access token ended 10 seconds ago,
      // which forces a renewal at first use; Slack's lasts another hour.
      std::ofstream(state / "state.json") << json{
          {"clients",
           {{"c",
             {{"client_id", "c"},
              {"redirect_uris", {"http://127.0.0.1/callback"}},
              {"token_endpoint_auth_method", "none"}}}}},
          {"codes", json::object()},
          {"access",
           {{"access-1",
             {{"clientId", "c"}, {"expiresAt", std::string(service) == "notion" ? now - 10 : now + 3600}}}}},
          {"refresh", {{"refresh-1", {{"clientId", "c"}}}}},
          {"counter", 1}}.dump();
      fakes_.emplace_back(std::make_unique<pemrik_sync::testing::NodeFake>(
          "fake-mcp.mjs", std::vector<std::string>{service, state.string()}));
      ASSERT_TRUE(fakes_.back()->port());
    }
    std::ofstream(root_ / "endpoints.json")
        << json{{"notion_mcp", fakes_[0]->url("/mcp")}, {"slack_mcp", fakes_[1]->url("/mcp")}}.dump();
    // The keys are the provider and the account in lower case, so "Acme Corp" is stored under
    // "slack:acme corp".
    store("notion:ada", 0);
    store("slack:acme corp", 1);
  }
  void TearDown() override {
    // Empty when SetUp was skipped or got no folder; then nothing was stored or started, and there
    // is nothing to undo.
    if (root_.empty()) return;
    for (const char* key : {"notion:ada", "slack:acme corp"}) (void)keychain_.remove(key);
    // The fakes are stopped before their state folders under root_ are deleted.
    fakes_.clear();
    fs::remove_all(root_);
  }
  // Saves a sign-in for the fake at index `fake`, with that fake's own addresses. A failed
  // assertion here leaves just this function, but as a fatal failure within SetUp it still keeps
  // the test body from running.
  void store(const std::string& key, std::size_t fake) {
    const json tokens{{"server", fakes_[fake]->url("/mcp")},
                      {"token_endpoint", fakes_[fake]->url("/token")},
                      {"client_id", "c"},
                      {"access_token", "access-1"},
                      {"refresh_token", "refresh-1"},
                      {"expires_at", 0}};
    ASSERT_TRUE(keychain_.set(key, tokens.dump()));
  }
  // The texts of the answers to the tool calls, asked in turn of one running desktop.
  std::vector<std::string> call(const std::vector<std::pair<std::string, json>>& calls) {
    Desktop desktop(root_ / "Drive", root_ / "endpoints.json");
    std::vector<std::string> texts;
    for (const auto& [tool, arguments] : calls) texts.push_back(desktop.call(tool, arguments));
    return texts;
  }
  // The listing's line of the explanation file, with its size.
  bool lists_about(const std::string& text, int size) {
    // The listing pads names with spaces, so any number of them may stand before the size: "About
    // this folder.md", spaces, "359 B".
    return std::regex_search(text, std::regex("About this folder\\.md +" + std::to_string(size) + " B"));
  }

  fs::path root_;
  std::vector<std::unique_ptr<pemrik_sync::testing::NodeFake>> fakes_;
  pemrik_secrets::Keychain keychain_;
};

TEST_F(KeyringLiveMounts, NotionPagesAreFoundListedAndRead) {
  // All four calls go to one desktop, with the grep before the listing, so the listing is taken
  // after the page has been found by a search.
  const auto texts = call({{"cat", {{"path", "/work/notion/Ada/About this folder.md"}}},
                           {"grep", {{"pattern", "Roadmap"}, {"path", "/work/notion/Ada"}}},
                           {"ls", {{"path", "/work/notion/Ada"}}},
                           {"cat", {{"path", "/work/notion/Ada/Roadmap " + kPage + ".md"}}}});
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(holds(texts[0], "# Your Notion workspace, read live")) << texts[0];
  // The exact size in bytes of the Notion explanation. Changing its wording means changing this
  // number, as with Slack's 449 below.
  EXPECT_TRUE(lists_about(texts[2], 359)) << texts[2];
  EXPECT_TRUE(holds(texts[1], "Roadmap " + kPage + ".md")) << texts[1];
  EXPECT_TRUE(holds(texts[2], "Roadmap " + kPage + ".md")) << texts[2];
  EXPECT_TRUE(holds(texts[3], "# Roadmap")) << texts[3];
  EXPECT_TRUE(holds(texts[3], "Ship the live folders in May.")) << texts[3];
  // The spent access token was renewed once and the rotated tokens kept.
  const auto saved = json::parse(keychain_.get("notion:ada")->value_or("{}"));
  // The fake's counter starts at 1, and one renewal is expected to use the next two numbers:
  // access-2, then refresh-3. Other numbers would mean no renewal or more than one.
  EXPECT_EQ(saved["access_token"], "access-2");
  EXPECT_EQ(saved["refresh_token"], "refresh-3");
}

// The server's own log of the requests to its MCP address and its token endpoint.
std::vector<json> server_log(const fs::path& state) {
  // Reads the log as one JSON object per line, oldest first. A log that doesn't exist yet gives an
  // empty list.
  std::vector<json> out;
  std::ifstream in(state / "requests.log");
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

TEST_F(KeyringLiveMounts, ARestartedServerIsGreetedOnceMore) {
  // One desktop is kept across the restart, unlike in the tests that use call(), because its
  // session with the old server process is what the restart breaks.
  Desktop desktop(root_ / "Drive", root_ / "endpoints.json");
  EXPECT_TRUE(holds(desktop.call("cat", {{"path", "/work/notion/Ada/Roadmap " + kPage + ".md"}}), "# Roadmap"));
  const int port = *fakes_[0]->port();
  // Marks where the log stood before the restart. The new process gets the same state folder, so
  // its requests follow in the same log.
  const std::size_t before = server_log(root_ / "notion").size();
  // The old server has to be gone first. Assigning the new one directly would start it while the
  // old one still held the port.
  fakes_[0].reset();
  fakes_[0] = std::make_unique<pemrik_sync::testing::NodeFake>(
      "fake-mcp.mjs", std::vector<std::string>{"notion", (root_ / "notion").string(), json{{"port", port}}.dump()});
  // The endpoints file and the saved sign-in name the old port, so the new server must have the
  // same one.
  ASSERT_EQ(fakes_[0]->port(), port);
  // A page not read before and unknown to the fake. The server's own error in the answer shows
  // that the request got through to the restarted process.
  const std::string other = "/work/notion/Ada/Draft 11111111111111111111111111111111.md";
  EXPECT_TRUE(holds(desktop.call("cat", {{"path", other}}), "Notion said: object_not_found"));
  int initializes = 0, refreshes = 0;
  const auto log = server_log(root_ / "notion");
  // Renewals are counted over the whole log, initialize messages only from `before` on: with 5
  // entries before the restart, entries 0 to 4 can count as renewals but not as a greeting.
  // Entries without a "message" are passed over for the second count.
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].value("path", "") == "/token") ++refreshes;
    if (i >= before && log[i].contains("message") && log[i]["message"].value("method", "") == "initialize")
      ++initializes;
  }
  EXPECT_EQ(initializes, 1) << "one initialize after the restart";
  EXPECT_EQ(refreshes, 1) << "the spent token is renewed once";
}

TEST_F(KeyringLiveMounts, SlackThreadsAreFoundAndRead) {
  // The file name is the day followed by the thread's timestamp: 1712345678 seconds falls on 5
  // April 2024 in UTC.
  const std::string thread = "/work/slack/Acme Corp/#general C0123ABCD/2024-04-05 1712345678.123456.md";
  const auto texts = call({{"cat", {{"path", "/work/slack/Acme Corp/About this folder.md"}}},
                           {"grep", {{"pattern", "ship"}, {"path", "/work/slack/Acme Corp"}}},
                           {"cat", {{"path", thread}}},
                           {"ls", {{"path", "/work/slack/Acme Corp"}}}});
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(holds(texts[0], "# Your Slack workspace, read live")) << texts[0];
  EXPECT_TRUE(lists_about(texts[3], 449)) << texts[3];
  EXPECT_TRUE(holds(texts[1], "#general C0123ABCD/2024-04-05 1712345678.123456.md")) << texts[1];
  EXPECT_TRUE(holds(texts[2], "# Slack thread in #general C0123ABCD, 2024-04-05")) << texts[2];
  EXPECT_TRUE(holds(texts[2], "**ada**")) << texts[2];
}

TEST_F(KeyringLiveMounts, ADeletedSignInReadsAsExpired) {
  ASSERT_TRUE(keychain_.remove("slack:acme corp"));
  // This path names the channel and the thread by their ids alone, without the "#general" and the
  // date that the test above uses. The missing sign-in must be reported for it all the same.
  const auto texts = call({{"cat", {{"path", "/work/slack/Acme Corp/C0123ABCD/1712345678.123456.md"}}}});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(holds(texts[0], "the Slack sign-in has expired or was revoked \u2014 connect the account again"))
      << texts[0];
}

// The most memory a running process has held, in bytes (its VmHWM).
std::uint64_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("VmHWM:")) continue;
    // Skips the six characters of "VmHWM:"; the stream then skips the blanks before the number.
    // The kernel gives kilobytes, so 102400 becomes 104857600 bytes.
    std::istringstream fields(line.substr(6));
    std::uint64_t kilobytes = 0;
    fields >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

// A Notion server that misbehaves, a plain HTTP server on loopback speaking MCP: each case is
// read by a fresh desktop in the MCP mode, whose memory at its peak is measured.
class KeyringHostileMcp : public ::testing::Test {
protected:
  // 300 MB in bytes, 314572800. It leaves room for the program itself on top of the 64 MB at which
  // an answer is refused, yet is far below the 1 GB that one case announces.
  static constexpr std::uint64_t kMostMemory = std::uint64_t{300} << 20;

  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    // The two tools this server offers, each with just the one argument that its schema names.
    fake_.tools = json::parse(R"([{"name":"notion-search","inputSchema":{"properties":{"query":{}}}},
                                  {"name":"notion-fetch","inputSchema":{"properties":{"id":{}}}}])");
    write_settings(drive_.path(), R"(
[[connection]]
provider = "notion"
account = "Ada"
vault = "work"
services = ["pages"]
live = ["pages"]
)");
    std::ofstream(folder_.path() / "endpoints.json") << json{{"notion_mcp", fake_.url()}}.dump();
    // The saved sign-in points at the fake for both its MCP address and its token endpoint, so a
    // renewal also reaches the fake and can be refused there.
    const json tokens{{"server", fake_.url()},      {"token_endpoint", fake_.url("/token")}, {"client_id", "c"},
                      {"access_token", "access-1"}, {"refresh_token", "refresh-1"},          {"expires_at", 0}};
    ASSERT_TRUE(keychain_.set("notion:ada", tokens.dump()));
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the desktop holds about 180 MB before it reads a byte (shadow
    // memory and a much larger program) and keeps up to 256 MB of freed memory in a quarantine.
    // There the sessions run with a small quarantine, and the bound is on what they hold above
    // the peak of a session whose answer is small (an unknown tool's error).
    const char* given = std::getenv("ASAN_OPTIONS");
    // Kept as an optional so that TearDown can tell a variable that was unset from one that was
    // empty, and put back exactly that.
    asan_options_ = given ? std::optional<std::string>(given) : std::nullopt;
    // Options are separated by colons, so "a=1" becomes "a=1:quarantine_size_mb=16". The sessions
    // take their environment from this process, so this has to come before the first grep().
    const std::string options = asan_options_ && !asan_options_->empty() ? *asan_options_ + ":" : "";
    ::setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=16").c_str(), 1);
    // baseline_ is still 0 here, so this grep() returns the whole peak. Later ones return just
    // what lies above it.
    baseline_ = grep().second;
#endif
  }
  void TearDown() override {
    // The second entry is the client registration, kept under the server's address. Not every test
    // has one, so a failed removal is ignored.
    for (const std::string& key : {std::string("notion:ada"), "mcp-client:" + fake_.url()}) (void)keychain_.remove(key);
#if defined(__SANITIZE_ADDRESS__)
    if (asan_options_) ::setenv("ASAN_OPTIONS", asan_options_->c_str(), 1);
    else ::unsetenv("ASAN_OPTIONS");
#endif
  }

  // The answer to a grep of the Notion folder, with the desktop's memory at its peak (above
  // the baseline, where there is one).
  std::pair<std::string, std::uint64_t> grep() {
    pemrik_desktop::testing::Session session(drive_.path(),
                                             {"PEMRIK_ENDPOINTS=" + (folder_.path() / "endpoints.json").string()});
    auto text = text_of(session.call("grep", {{"pattern", "roadmap"}, {"path", "/work/notion/Ada"}}));
    // Read while the session is still in scope and its process running.
    const std::uint64_t peak = peak_memory(session.pid());
    // The numbers are unsigned, so a peak at or below the baseline gives 1 instead of wrapping
    // round to a huge value. A baseline of 200 MB and a peak of 260 MB give 60 MB.
    return {std::move(text), peak > baseline_ ? peak - baseline_ : 1};
  }

  std::uint64_t baseline_ = 0;
  std::optional<std::string> asan_options_;

  pemrik_sync::live::mcp::testing::FakeMcp fake_;
  pemrik_core::testing::TempFolder drive_{"pemrik-hostile-mcp"};
  pemrik_core::testing::TempFolder folder_{"pemrik-hostile-mcp-endpoints"};
  pemrik_secrets::Keychain keychain_;
};

TEST_F(KeyringHostileMcp, EndlessAndHugeAnswersEndInASentenceWithinBoundedMemory) {
  using Canned = pemrik_sync::live::mcp::testing::FakeMcp::Canned;
  const std::string stream = "Content-Type: text/event-stream";
  const std::string chunk(1 << 16, 'x');
  // Filled with whole 13-byte lines until it is at least as long as `chunk`: 5042 of them, 65546
  // bytes. In an event stream a line that starts with a colon is a comment and carries no data.
  std::string lines;
  while (lines.size() < chunk.size()) lines += ": keep-alive\n";
  // Each case pairs an opening with a block of filler, and none comes to a usable end. The first
  // never closes its JSON string, the second never sends the empty line that ends an event, the
  // third sends empty lines but no data, and the fourth announces 1073741824 bytes.
  const struct {
    const char* name;
    Canned canned;
  } cases[] = {
      {"an endless event", {200, {stream}, "data: {\"jsonrpc\":\"2.0\",\"id\":4,\"result\":\"", chunk}},
      {"endless comment lines", {200, {stream}, ": hello\n", lines}},
      {"endless comments", {200, {stream}, "", lines + "\n"}},
      {"a 1 GB answer", {200, {"Content-Type: application/json", "Content-Length: 1073741824"}, "{\"a\":\"", chunk}},
  };
  for (const auto& c : cases) {
    fake_.tool_calls = c.canned;
    // Each case gets a new process. The peak of a process never falls, so a shared one would carry
    // the figure of one case into the next.
    const auto [text, peak] = grep();
    std::cout << c.name << ": peak " << (peak >> 20) << " MB, \"" << text << "\"\n";
    // The whole text is compared, so none of the server's filler may show up in the answer, and
    // all four cases must end in the same sentence.
    EXPECT_EQ(text,
              "/work/notion/Ada couldn't be searched: Notion sent an answer too large to read (more than 64 MB)\n"
              "No other matches (searched 0 files).")
        << c.name;
    EXPECT_GT(peak, 0u) << c.name;
    EXPECT_LT(peak, kMostMemory) << c.name;
  }
}

TEST_F(KeyringHostileMcp, AServerThatForgotTheRegistrationAsksForANewSignIn) {
  // The server no longer knows the client, nor its tokens: the sign-in is over, and the
  // registration goes so that connecting again registers anew.
  const std::string registration = "mcp-client:" + fake_.url();
  // A registration from an earlier sign-in, put in place by hand so that the last check can see it
  // disappear.
  ASSERT_TRUE(keychain_.set(
      registration, R"({"client_id":"c","client_secret":null,"redirect_uri":"http://127.0.0.1:43822/callback"})"));
  // The desktop holds "access-1", which isn't the token set here, and the refusal below meets its
  // attempt to renew it. With both ways closed, only a new sign-in is left.
  fake_.access = "access-unknown";
  fake_.token_refusal = {
      400, {"Content-Type: application/json"}, R"({"error":"invalid_client","error_description":"Invalid client_id"})"};
  const auto [text, peak] = grep();
  std::cout << "forgotten registration: peak " << (peak >> 20) << " MB, \"" << text << "\"\n";
  EXPECT_EQ(text,
            "/work/notion/Ada couldn't be searched: the Notion sign-in has expired or was revoked \u2014 "
            "connect the account again\nNo other matches (searched 0 files).");
  // An entry that is gone and an empty one both pass: either way no registration is left to reuse.
  EXPECT_EQ(keychain_.get(registration)->value_or(""), "");
  EXPECT_LT(peak, kMostMemory);
}

// GitHub code: the scripted fake serves a repository made by git as octo/hello.
class KeyringLiveCode : public ::testing::Test {
protected:
  // The scripted routes and the fake's address must be ready before the endpoints file is written,
  // and the token before the desktop starts.
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    ASSERT_TRUE(fake_.ready());
    fake_.script(repo_.routes("parse"));
    write_settings(drive_.path(), R"(
[[connection]]
provider = "github"
account = "Ada"
vault = "work"
services = ["code"]
)");
    std::ofstream(drive_.path().parent_path() / endpoints_name()) << json{{"github_api", fake_.base()}}.dump();
    ASSERT_TRUE(keychain_.set("github:ada", "token-1"));
  }
  void TearDown() override { (void)keychain_.remove("github:ada"); }

  fs::path endpoints() const { return drive_.path().parent_path() / endpoints_name(); }
  // Taken from the drive folder's unique name, so the file lies beside the drive, outside what the
  // desktop serves, and doesn't clash with another drive's.
  std::string endpoints_name() const { return drive_.path().filename().string() + "-endpoints.json"; }
  // Deletes the endpoints file once the answers are in, as it lies outside the temporary folder. A
  // second call in the same test would start a desktop without it.
  std::vector<std::string> call(const std::vector<std::pair<std::string, json>>& calls) {
    Desktop desktop(drive_.path(), endpoints());
    std::vector<std::string> texts;
    for (const auto& [tool, arguments] : calls) texts.push_back(desktop.call(tool, arguments));
    fs::remove(endpoints());
    return texts;
  }

  pemrik_sync::testing::ScriptedFake fake_;
  pemrik_sync::testing::GitHubRepo repo_;
  pemrik_core::testing::TempFolder drive_{"pemrik-live-code"};
  pemrik_secrets::Keychain keychain_;
};

TEST_F(KeyringLiveCode, RepositoriesAreListedReadSearchedAndFound) {
  const std::string code = "/work/github/Ada/code";
  const auto texts = call({{"ls", {{"path", code + "/octo/hello"}}},
                           {"cat", {{"path", code + "/octo/hello/src/main.rs"}}},
                           {"cat", {{"path", code + "/octo/hello/big.txt"}}},
                           {"grep", {{"pattern", "parse"}, {"path", code + "/octo/hello"}}},
                           {"find", {{"path", code + "/octo/hello/docs"}, {"sort", "newest"}}}});
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_TRUE(holds(texts[0], "README.md")) << texts[0];
  EXPECT_TRUE(holds(texts[0], "src")) << texts[0];
  EXPECT_TRUE(holds(texts[1], "fn main() { parse(); }")) << texts[1];
  EXPECT_TRUE(holds(texts[2], "(file, 1.0 MB \u2014 open it on GitHub)")) << texts[2];
  EXPECT_TRUE(holds(texts[3], "docs/guide.md")) << texts[3];
  EXPECT_TRUE(holds(texts[3], "How to parse the config.")) << texts[3];
  // Files of the code folder carry no times, so newest first finds none of them, and
  // asks GitHub nothing for it.
  EXPECT_EQ(texts[4], "Nothing found.");
  // Counts requests by their path. The size of big.txt was answered without a request for its
  // content, and the single search belongs to the grep, so neither the reads nor the find caused
  // another.
  std::size_t big = 0, searches = 0;
  for (const auto& path : fake_.paths()) {
    big += path == "/repos/octo/hello/contents/big.txt" ? 1 : 0;
    searches += path == "/search/code" ? 1 : 0;
  }
  EXPECT_EQ(big, 0u);
  EXPECT_EQ(searches, 1u);
}

TEST_F(KeyringLiveCode, ADeletedTokenReadsAsExpired) {
  // The settings still list the account; only its token is missing when the desktop starts.
  ASSERT_TRUE(keychain_.remove("github:ada"));
  const auto texts = call({{"cat", {{"path", "/work/github/Ada/code/octo/hello/README.md"}}}});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(holds(texts[0], "the GitHub sign-in has expired or was revoked \u2014 connect the account again"))
      << texts[0];
}


// Google Drive: the Google fake serves a small My Drive (a Google document, a stored Word
// file, a folder) and a folder someone shared.
class KeyringLiveDrive : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE"))
      GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    const fs::path data = folder_.path();
    // Copied next to scenario.json, where the entry "word" names it by its bare file name.
    fs::copy_file(fs::path(PEMRIK_SYNC_SOURCE) / ".." / "pemrik-core" / "tests" / "data" / "office" / "report.docx",
                  data / "report.docx");
    // Builds one entry of the fake's Drive. `more` is merged in last, so it adds fields such as
    // the text or the time and would replace a field of the same name.
    const auto file = [](std::string id, std::string name, std::string mime, std::string parent, json more) {
      json out = {{"id", std::move(id)}, {"name", std::move(name)}, {"mimeType", std::move(mime)},
                  {"parents", {std::move(parent)}}};
      out.update(more);
      return out;
    };
    // The tree hangs together by parent ids: Reports, Plan and report.docx lie in the root, q1.txt
    // in Reports. Team's parent, "elsewhere", is no entry here, and the folder is marked as
    // shared, so it is expected under "Shared with me" and not at the top.
    const json scenario = {
        {"drive",
         {{"root", "root-folder"},
          {"files",
           {file("rep", "Reports", "application/vnd.google-apps.folder", "root-folder",
                 {{"modifiedTime", "2024-01-02T09:00:00.000Z"}}),
            file("q1", "q1.txt", "text/plain", "rep",
                 {{"text", "Quarterly budget numbers\n"}, {"modifiedTime", "2024-02-01T09:00:00.000Z"}}),
            file("plan", "Plan", "application/vnd.google-apps.document", "root-folder",
                 {{"text", "Plan for May\nThe budget is agreed.\n"}, {"modifiedTime", "2024-03-05T09:00:00.000Z"}}),
            file("word", "report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                 "root-folder", {{"file", "report.docx"}, {"modifiedTime", "2024-01-10T09:00:00.000Z"}}),
            file("team", "Team", "application/vnd.google-apps.folder", "elsewhere", {{"shared", true}}),
            file("min", "minutes.txt", "text/plain", "team", {{"text", "budget talk\n"}})}}}}};
    std::ofstream(data / "scenario.json") << scenario.dump();
    // Started only now, since the fake is given the path of the finished scenario file.
    fake_.emplace("fake-google-api.mjs", std::vector<std::string>{(data / "scenario.json").string()});
    ASSERT_TRUE(fake_->port());
    write_settings(drive_.path(), R"(
[google]
client_id = "test-client"
client_secret = "test-secret"

[[connection]]
provider = "google"
account = "Ann@Example.com"
vault = "work"
services = ["drive"]
live = ["drive"]
)");
    std::ofstream(data / "endpoints.json")
        << json{{"drive_api", fake_->url("")}, {"google_token", fake_->url("/token")}}.dump();
    // Only a refresh token is stored, so the endpoints file also names the fake's token address,
    // where it can be exchanged for an access token.
    ASSERT_TRUE(keychain_.set("google:ann@example.com", "refresh-1"));
  }
  void TearDown() override { (void)keychain_.remove("google:ann@example.com"); }

  // The answers come from one desktop and in the order of the calls, so the indexes in the tests
  // match.
  std::vector<std::string> call(const std::vector<std::pair<std::string, json>>& calls) {
    Desktop desktop(drive_.path(), folder_.path() / "endpoints.json");
    std::vector<std::string> texts;
    for (const auto& [tool, arguments] : calls) texts.push_back(desktop.call(tool, arguments));
    return texts;
  }

  pemrik_core::testing::TempFolder folder_{"pemrik-live-drive-data"};
  pemrik_core::testing::TempFolder drive_{"pemrik-live-drive"};
  std::optional<pemrik_sync::testing::NodeFake> fake_;
  pemrik_secrets::Keychain keychain_;
};

TEST_F(KeyringLiveDrive, MyDriveAndSharedFoldersAreListedReadSearchedAndFound) {
  const std::string top = "/work/drive/Ann@Example.com";
  // The Google document "Plan" is addressed as Plan.docx: it has no extension in Drive and gets
  // one in the folder.
  const auto texts = call({{"ls", {{"path", top}}},
                           {"cat", {{"path", top + "/Plan.docx"}}},
                           {"cat", {{"path", top + "/report.docx"}}},
                           {"grep", {{"pattern", "budget"}, {"path", top}}},
                           {"find", {{"path", top}, {"sort", "newest"}}},
                           {"ls", {{"path", top + "/Shared with me/Team"}}}});
  ASSERT_EQ(texts.size(), 6u);
  for (const char* name : {"Plan.docx", "report.docx", "Reports", "Shared with me"})
    EXPECT_TRUE(holds(texts[0], name)) << texts[0];
  EXPECT_TRUE(holds(texts[1], "The budget is agreed.")) << texts[1];
  // This text comes from inside the stored Word file, so the file must have been turned into text
  // and not passed on as bytes.
  EXPECT_TRUE(holds(texts[2], "Quarterly report")) << texts[2];
  // The hits lie at three depths: in a subfolder, at the top and in a folder shared by someone
  // else. One grep from the top must reach them all.
  for (const char* hit : {"Reports/q1.txt", "Plan.docx", "Shared with me/Team/minutes.txt"})
    EXPECT_TRUE(holds(texts[3], hit)) << texts[3];
  EXPECT_TRUE(holds(texts[3], "The budget is agreed.")) << texts[3];
  // Drive offers no newest-first list of its own, so newest first finds nothing there.
  EXPECT_EQ(texts[4], "Nothing found.");
  EXPECT_TRUE(holds(texts[5], "minutes.txt")) << texts[5];
}

TEST_F(KeyringLiveDrive, ADeletedSignInReadsAsExpired) {
  // The fake would still serve Plan, so the sentence can only come from the missing sign-in.
  ASSERT_TRUE(keychain_.remove("google:ann@example.com"));
  const auto texts = call({{"cat", {{"path", "/work/drive/Ann@Example.com/Plan.docx"}}}});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(holds(texts[0], "the Google sign-in has expired or was revoked \u2014 connect the account again"))
      << texts[0];
}

}  // namespace
