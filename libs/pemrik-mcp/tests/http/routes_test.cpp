/*
 * Sends requests through handle(), the server's router, over a State built on the fixture's drive.
 * A request passes the Host and Origin checks first, then the key check, and then goes to the
 * plain interface under /api, the link page or the app's MCP service; the root note and upload
 * links need no app key. The State carries the port, the allowed hosts and one MCP service per
 * app, so a test that needs other options replaces it through use() before it sends anything that
 * depends on them.
 */
#include "drive_fixture.hpp"

#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/http/mcp_service.hpp"
#include "pemrik_mcp/http/routes.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace pemrik_mcp::http::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

struct Routes : DriveFixture {
  void SetUp() override {
    // The fixture's drive is set up before the State that is built over its root.
    DriveFixture::SetUp();
    use(options());
  }
  // A State as the server makes it, listening on port 8123.
  void use(Options o) {
    // Replaces any State made before, and with it the hosts that one allowed. The port has to be
    // set as well, because the Host check compares ports with it.
    state = std::make_unique<State>(root, std::move(o));
    state->set_port(8123);
  }
  // Fills in a Host that passes, unless the test brings its own. The added header goes last, so a
  // test's own headers keep their places.
  Response send(std::string method, std::string target, Headers headers = {}, std::string body = {}) {
    bool has_host = false;
    for (auto& [name, value] : headers) has_host |= name == "Host";
    if (!has_host) headers.emplace_back("Host", "127.0.0.1:8123");
    return handle(*state, Request{std::move(method), std::move(target), std::move(headers), std::move(body)});
  }
  static json body(const Response& response) { return json::parse(response.body); }
  Headers bearer(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }
  std::unique_ptr<State> state;
};

TEST_F(Routes, RootNoteNeedsNoKeyButOtherMethodsDo) {
  // All three targets route to the empty path, as the RoutedPath test shows.
  for (auto target : {"/", "//", "/?x=1"}) {
    auto note = send("GET", target);
    EXPECT_EQ(note.status, 200u);
    EXPECT_EQ(note.body, R"({"ok":true,"text":"Pemrik is running. Calls need an app key."})");
    EXPECT_EQ(note.headers, (Headers{{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}));
  }
  auto refused = send("POST", "/");
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(body(refused)["error"], std::string(kNeedsKey));
  EXPECT_EQ(refused.headers.back(), (std::pair<std::string, std::string>{"WWW-Authenticate", "Bearer"}));
  // With a good key the same request gets past the key check and finds no route, hence 404 instead
  // of 401.
  EXPECT_EQ(send("POST", "/", bearer(kClaudeKey)).status, 404u);
}

// Dates the settings file a minute back, as settings saved a while ago are.
void age_settings(const std::filesystem::path& root) {
  std::filesystem::last_write_time(root / ".pemrik" / "config.toml",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
}

// Saves the settings by writing a new file and renaming it over the old one, as the drive
// does; `aged` then dates the file back.
void save_settings(const std::filesystem::path& root, std::string_view from, std::string_view to, bool aged) {
  const auto settings = root / ".pemrik" / "config.toml";
  std::ifstream in(settings);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Replaces the first occurrence. The text to replace must be in the file: find() would otherwise
  // return npos, and replace() throws std::out_of_range for it.
  text.replace(text.find(from), from.size(), to);
  // The temporary stream is closed at the end of this statement, so the rename below moves a
  // complete file.
  std::ofstream(root / ".pemrik" / "config.toml.new") << text;
  std::filesystem::rename(root / ".pemrik" / "config.toml.new", settings);
  // Dating comes after the rename, because the renamed file brings its own fresh time with it.
  if (aged) age_settings(root);
}

// With the server's own tool frame, the call answers from the settings its key check read:
// saved settings show on the next request, and a key taken away stops the call at the door,
// whether the settings had just been saved or had been left alone long before.
TEST_F(Routes, EachCallSeesTheSettingsAsTheyAreAtItsRequest) {
  for (const bool aged : {false, true}) {
    SCOPED_TRACE(aged ? "settings saved a while ago" : "settings just saved");
    // Each round needs the drive anew, since the round before ends with the app renamed and its
    // key withdrawn.
    make_drive(root);
    if (aged) age_settings(root);
    Options real = options();
    // With no tools given, the State uses the server's own, whose answer shows the app's name from
    // the settings. The fixture's tools show the id instead.
    real.tools = {};
    use(std::move(real));
    const auto permissions = [&] { return send("POST", "/api/get_permissions", bearer(kClaudeKey), "{}"); };
    EXPECT_THAT(permissions().body, HasSubstr("Claude can see:"));
    // Asked twice so that the second call can be answered from whatever the first one left behind,
    // before the settings change.
    EXPECT_THAT(permissions().body, HasSubstr("Claude can see:"));
    save_settings(root, "name = \"Claude\"", "name = \"Claudia\"", aged);
    EXPECT_THAT(permissions().body, HasSubstr("Claudia can see:"));
    // The client entry stays in the file but no longer carries this key's fingerprint.
    save_settings(root, fingerprint(kClaudeKey), std::string(64, '0'), aged);
    EXPECT_EQ(permissions().status, 401u);
  }
}

// Under settings left alone for a while, keys that passed pass again at once: each still
// names its own app, and a key that differs from one that passed in a single character, or
// was withdrawn since, does not pass.
TEST_F(Routes, KeysThatPassedAreStillToldApart) {
  age_settings(root);
  const auto call = [&](const std::string& key) { return send("POST", "/api/get_permissions", bearer(key), "{}"); };
  struct Case {
    std::string key;
    unsigned status;
    std::string app;
  };
  // Differs from the good key in its last character alone. This needs kClaudeKey to end in
  // something other than "b"; otherwise both would be the same key.
  const std::string near = kClaudeKey.substr(0, kClaudeKey.size() - 1) + "b";
  // The order matters: each app's key comes back after the other's has passed, and the near miss
  // follows directly on the key it resembles. A check that remembered just the latest app, or part
  // of a key, would fail here.
  for (const auto& [key, status, app] : std::vector<Case>{{kClaudeKey, 200, "claude"},
                                                          {kReaderKey, 200, "reader"},
                                                          {kClaudeKey, 200, "claude"},
                                                          {near, 401, ""},
                                                          {"pmk_" + std::string(64, 'c'), 401, ""},
                                                          {kClaudeKey + " ", 200, "claude"},
                                                          {kReaderKey, 200, "reader"}}) {
    const auto answer = call(key);
    EXPECT_EQ(answer.status, status) << key;
    if (status == 200) {
      EXPECT_THAT(answer.body, HasSubstr("get_permissions for " + app + ":")) << key;
    }
  }
  // Dated back, the new file does not look freshly saved, so the withdrawal has to be noticed in
  // spite of its old time. The other app's key must go on passing.
  save_settings(root, fingerprint(kReaderKey), std::string(64, '0'), true);
  EXPECT_EQ(call(kReaderKey).status, 401u);
  EXPECT_THAT(call(kClaudeKey).body, HasSubstr("get_permissions for claude:"));
}

TEST_F(Routes, AuthorizationForms) {
  struct Case {
    std::string value;
    unsigned status;
  };
  // The scheme is taken as "Bearer" or "bearer" and in no other spelling. Spaces around the key
  // are trimmed, but a control character at its end is not, so that key does not match.
  for (const auto& [value, status] : std::vector<Case>{
           {"Bearer " + kClaudeKey, 200},
           {"bearer " + kClaudeKey, 200},
           {"Bearer  " + kClaudeKey, 200},  // the extra space is trimmed by the key check
           {"Bearer " + kClaudeKey + " ", 200},
           {"BEARER " + kClaudeKey, 401},
           {"Basic " + kClaudeKey, 401},
           {"Bearer PMK_" + kClaudeKey.substr(4), 401},
           {"Bearer pmk_" + std::string(64, 'c'), 401},
           {"Bearer " + kClaudeKey + "\x01", 401},
       })
    EXPECT_EQ(send("GET", "/api", {{"Authorization", value}}).status, status) << value;
}

TEST_F(Routes, KeyInThePathWinsOverTheHeader) {
  // The wrong key in the path is the one that is judged; the good key in the header is no
  // fallback.
  EXPECT_EQ(send("GET", "/mcp/pmk_" + std::string(64, 'c') + "/api", bearer(kClaudeKey)).status, 401u);
  // "other" lacks the key prefix, so it is not taken for a key. The header's key lets the request
  // in, and the routing then finds nothing at that path.
  auto not_a_key = send("GET", "/mcp/other/api", bearer(kClaudeKey));
  EXPECT_EQ(not_a_key.status, 404u);
  EXPECT_EQ(body(not_a_key)["error"], "nothing here: use /mcp, GET /api or POST /api/<tool>");
}

TEST_F(Routes, LinkPageForBrowsersWithoutTheTrailingSlash) {
  auto page = send("GET", "/mcp/" + kClaudeKey + "/", {{"Host", "localhost:8123"}, {"Accept", "text/html"}});
  ASSERT_EQ(page.status, 200u);
  const std::string text = body(page)["text"];
  // The link repeats the Host the browser used, and the slash at the end of the target is gone, so
  // "/api" follows the key without a double slash.
  EXPECT_THAT(text, HasSubstr("- GET http://localhost:8123/mcp/" + kClaudeKey + "/api lists the tools"));
  // With no newline at the end, 14 newlines make 15 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
  EXPECT_FALSE(text.ends_with('\n'));
  // The page's own address contains the key; this header keeps browsers from passing that address
  // on as the referrer.
  EXPECT_EQ(page.headers.back(), (std::pair<std::string, std::string>{"Referrer-Policy", "no-referrer"}));

  // An event-stream wish goes to the MCP service, whose stream belongs to a session.
  auto stream = send("GET", "/mcp/" + kClaudeKey, {{"Accept", "text/event-stream"}});
  EXPECT_EQ(stream.status, 400u);
  EXPECT_THAT(stream.body, HasSubstr("Mcp-Session-Id header is required"));
}

TEST_F(Routes, PlainInterfaceUnderTheLinkAndWithTheHeader) {
  auto listing = send("GET", "/mcp/" + kClaudeKey + "/api");
  EXPECT_EQ(listing.status, 200u);
  EXPECT_EQ(body(listing)["tools"].size(), 11u);
  auto called = send("POST", "/mcp/" + kReaderKey + "/api/grep", {}, R"({"pattern":"x"})");
  // The reader's key in the path picks the app, the body reaches the tool as sent, and the address
  // is that of the Host send() filled in.
  EXPECT_EQ(body(called)["text"], R"(grep for reader: {"pattern":"x"} via http://127.0.0.1:8123)");
  // A tool's path exists for POST alone, so GET gets 405. "/api" itself is the listing and answers
  // POST with 404.
  EXPECT_EQ(send("GET", "/api/grep", bearer(kClaudeKey)).status, 405u);
  EXPECT_EQ(body(send("PUT", "/api/grep", bearer(kClaudeKey)))["error"], "call tools with POST");
  EXPECT_EQ(send("POST", "/api", bearer(kClaudeKey)).status, 404u);
  // "/apifoo" is not the plain interface: it reaches the MCP service (which wants a session).
  auto mcp = send("POST", "/mcp/" + kClaudeKey + "/apifoo", {{"Content-Type", "application/json"}},
                  R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(mcp.status, 400u);
  EXPECT_THAT(mcp.body, HasSubstr("Mcp-Session-Id"));
}

TEST_F(Routes, ForeignHostsAndOriginsAreRefused) {
  struct Case {
    Headers headers;
    unsigned status;
  };
  for (const auto& [headers, status] : std::vector<Case>{
           {{{"Host", "127.0.0.1"}}, 200},
           {{{"Host", "127.9.0.1:8123"}}, 200},
           {{{"Host", "[::1]:8123"}}, 200},
           {{{"Host", "LOCALHOST:8123"}}, 200},
           // Another port is another site, even on loopback.
           {{{"Host", "LOCALHOST:1"}}, 403},
           {{{"Host", "127.9.0.1:80"}}, 403},
           {{{"Host", "[::1]:8124"}}, 403},
           {{{"Host", "127.0.0.1:08123"}}, 200},
           {{{"Host", "127.0.0.1:99999"}}, 403},
           {{{"Host", "evil.example"}}, 403},
           {{{"Host", "localhost.evil.example"}}, 403},
           {{{"Host", "127.0.0.1.evil.example"}}, 403},
           {{{"Host", "localhost:80:80"}}, 403},
           {{{"Host", "localhost:8123"}, {"Origin", "http://localhost:8123"}}, 200},
           {{{"Host", "localhost:8123"}, {"Origin", "http://LOCALHOST:8123"}}, 200},
           {{{"Host", "localhost:8123"}, {"Origin", "http://localhost:3000"}}, 403},  // another page on loopback
           {{{"Host", "localhost:8123"}, {"Origin", "http://127.0.0.1:8123"}}, 403},
           {{{"Host", "localhost"}, {"Origin", "ftp://localhost"}}, 403},
           {{{"Host", "localhost"}, {"Host", "evil.example"}}, 400},
           {{{"Host", "localhost:8123"}, {"Host", "localhost:8123"}}, 400},
           // Two Origins may be read apart, as two Hosts may: the second one is never trusted.
           {{{"Host", "localhost:8123"}, {"Origin", "http://localhost:8123"}, {"origin", "https://evil.example"}}, 400},
           {{{"Host", "localhost:8123"}, {"Origin", "http://localhost:8123"}, {"Origin", "http://localhost:8123"}}, 400},
           {{{"Host", "localhost"}, {"Origin", "https://evil.example"}}, 403},
           {{{"Host", "localhost"}, {"Origin", "null"}}, 403},
           {{{"Host", "tunnel.example"}}, 403},
       })
    EXPECT_EQ(send("GET", "/", headers).status, status) << headers.front().second;
  // The last row above got 403 for this same host, so the call is what admits it. Letter case does
  // not matter in the name given here either.
  state->allow_host("Tunnel.Example");
  EXPECT_EQ(send("GET", "/", {{"Host", "tunnel.example"}, {"Origin", "https://tunnel.example"}}).status, 200u);
  // The public address stands for its scheme's port, which may be named; no other.
  for (const auto& [host, status] : std::vector<std::pair<std::string, unsigned>>{
           {"tunnel.example:443", 200}, {"tunnel.example:80", 200}, {"tunnel.example:8123", 403}, {"tunnel.example:8443", 403}})
    EXPECT_EQ(send("GET", "/", {{"Host", host}}).status, status) << host;
  // An address allowed with a port is good for that port; the bare name stands for the default
  // ports and stays refused.
  state->allow_host("other.example:8443");
  EXPECT_EQ(send("GET", "/", {{"Host", "other.example:8443"}}).status, 200u);
  EXPECT_EQ(send("GET", "/", {{"Host", "other.example"}}).status, 403u);
  // The Host is judged before the key, so a good key does not change the 403.
  EXPECT_EQ(send("GET", "/api", {{"Host", "evil.example"}, {"Authorization", "Bearer " + kClaudeKey}}).status, 403u);
  // An absolute target routes only when it names the Host header's own host.
  EXPECT_EQ(send("GET", "http://evil.example/", {{"Host", "127.0.0.1"}}).status, 400u);
  EXPECT_EQ(send("GET", "http://127.0.0.1:8123/", {{"Host", "127.0.0.1:8123"}}).status, 200u);
}

TEST_F(Routes, UploadRoute) {
  auto link = files::upload_link(root, "http://127.0.0.1:8123", "claude", "notes.txt", std::nullopt);
  ASSERT_TRUE(link.has_value());
  // send() takes a target, so the address before "/upload/" is cut off. The links below can
  // therefore be made for any address.
  const std::string target = link->substr(link->find("/upload/"));
  // Refusals by method and form leave the token usable.
  EXPECT_EQ(body(send("GET", target))["error"], "send the file with PUT: curl -T <file> <link>");
  for (auto type : {"multipart/form-data; boundary=x", "Multipart/Form-Data"}) {
    auto form = send("PUT", target, {{"Content-Type", type}}, "--x--");
    EXPECT_EQ(form.status, 400u) << type;
    EXPECT_THAT(body(form)["error"].get<std::string>(), HasSubstr("not as a form"));
  }
  // POST saves just as PUT does. Saving spends the token, so the same target answers 404 from then
  // on.
  auto saved = send("POST", target, {}, "hello");
  EXPECT_EQ(saved.body, R"x({"ok":true,"text":"Saved the file as /personal/notes.txt (5 bytes)"})x");
  auto again = send("PUT", target, {}, "hello");
  EXPECT_EQ(again.status, 404u);
  EXPECT_EQ(body(again)["error"], std::string(kUploadGone));

  auto refused = files::upload_link(root, "http://x", "claude", "empty.txt", std::nullopt);
  auto empty = send("PUT", refused->substr(refused->find("/upload/")));
  EXPECT_EQ(empty.status, 400u);
  EXPECT_EQ(body(empty)["error"], "\"empty.txt\" is empty, so it wasn't saved");
}

TEST_F(Routes, UploadOverTheBoundIsRefusedAndSpendsTheToken) {
  Options small = options();
  // With a bound of 4 bytes, "12345" is refused and spends its token, so the shorter "1234" finds
  // the link gone. A new link takes exactly 4 bytes, which shows that the bound itself is allowed.
  small.limits.largest_body = 4;
  use(std::move(small));
  auto link = files::upload_link(root, "http://x", "claude", "a.txt", std::nullopt);
  const std::string target = link->substr(link->find("/upload/"));
  EXPECT_EQ(body(send("PUT", target, {}, "12345"))["error"], std::string(kUploadTooBig));
  EXPECT_EQ(send("PUT", target, {}, "1234").status, 404u);
  auto exact = files::upload_link(root, "http://x", "claude", "b.txt", std::nullopt);
  EXPECT_EQ(send("PUT", exact->substr(exact->find("/upload/")), {}, "1234").status, 200u);
}

TEST_F(Routes, OneServicePerAppEvenWhenAskedAtOnce) {
  // Each thread writes its own slot and the vector keeps its size, so the writes need no lock; the
  // joins come before the slots are read. Sessions live inside an McpService, so a second service
  // for the same app would not know the sessions opened on the first.
  std::vector<std::shared_ptr<McpService>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = state->mcp_for("claude"); });
  for (auto& thread : threads) thread.join();
  for (const auto& service : got) EXPECT_EQ(service, got.front());
  EXPECT_NE(state->mcp_for("reader"), got.front());
}

// The query goes before the slashes: "/api///?a=/b" becomes "/api///" and then "/api", and the
// slash inside the query plays no part. The root ends up as the empty string. Percent escapes stay
// as written, so "%70mk_" is not turned into the key prefix, and an absolute target loses its
// scheme and host.
TEST(RoutedPath, TrailingSlashesAndQueriesGo) {
  EXPECT_EQ(routed_path("/"), "");
  EXPECT_EQ(routed_path("//"), "");
  EXPECT_EQ(routed_path("/api///?a=/b"), "/api");
  EXPECT_EQ(routed_path("/mcp/%70mk_"), "/mcp/%70mk_");
  EXPECT_EQ(routed_path("http://host:1/api/ls"), "/api/ls");
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
