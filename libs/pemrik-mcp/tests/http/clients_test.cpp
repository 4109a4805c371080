// Real clients against the web server on loopback: the npm MCP SDK's streamable-HTTP client,
// the MCP conformance suite, curl on the plain interface and an upload link, and wrk.
#include "drive_fixture.hpp"

#include "pemrik_mcp/files/uploads.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace pemrik_mcp::http::testing {
namespace {

using ::testing::HasSubstr;

// The runner sits beside the test data folder: with data in /t/data this is /t/http-js/run.sh. A
// trailing slash on the data path would break that, since parent_path would remove only the slash.
const std::string kRunner = (std::filesystem::path(PEMRIK_TEST_DATA).parent_path() / "http-js" / "run.sh").string();

struct Clients : DriveFixture {
  // The key is part of the path, so clients need no header. The port comes from the running
  // server, so start() must be called first.
  std::string link() const { return url("/mcp/" + kClaudeKey); }
  Ran npm(const std::string& command) { return run(fmt::format("{} {} {}", kRunner, PEMRIK_BINARY_DIR, command)); }
};

TEST_F(Clients, SdkClientListsAndCallsToolsAtTheAppLink) {
  start();
  // The variable is set through env because the command is passed as arguments to the runner,
  // where a bare NAME=value would not be read as an assignment.
  const auto ran = npm(fmt::format("env PEMRIK_URL={} node --test --test-concurrency=1 http.test.mjs", link()));
  EXPECT_EQ(ran.status, 0) << ran.output;
}

// The scenarios that apply to a server that offers tools only and answers with JSON.
TEST_F(Clients, ConformanceSuitePassesItsToolsOnlyScenarios) {
  start();
  for (std::string scenario : {"server-initialize", "ping", "tools-list", "server-sse-multiple-streams", "dns-rebinding-protection"}) {
    // With --no-install npx uses only packages already present, so a missing suite fails here and
    // isn't downloaded.
    const auto ran = npm(fmt::format("npx --no-install conformance server --url {} --scenario {}", link(), scenario));
    EXPECT_EQ(ran.status, 0) << scenario << "\n" << ran.output;
  }
}

// Serves until the file named by PEMRIK_HTTP_SERVE_UNTIL_GONE is removed (for runs by hand).
TEST_F(Clients, DISABLED_ServeByHand) {
  start();
  // If the variable isn't set the pointer is null, and the test ends, with its server, right after
  // printing the link.
  const char* flag = std::getenv("PEMRIK_HTTP_SERVE_UNTIL_GONE");
  std::fprintf(stderr, "%s\n", link().c_str());
  while (flag && std::filesystem::exists(flag)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(Clients, CurlCallsThePlainInterface) {
  start();
  // Both ways of showing the key are tried: this header on /api, and the app link with the key in
  // its path.
  const auto auth = "-H 'Authorization: Bearer " + kClaudeKey + "'";
  auto listing = run(fmt::format("curl -s {} {}", auth, url("/api")));
  ASSERT_EQ(listing.status, 0);
  EXPECT_THAT(listing.output, HasSubstr(R"("name":"add_file")"));
  // Doubled braces are fmt's escape, so curl sends {"pattern":"x"}. The single quotes keep the
  // shell from touching the double ones.
  auto called = run(fmt::format("curl -s -X POST --data '{{\"pattern\":\"x\"}}' {}", link() + "/api/grep"));
  EXPECT_THAT(called.output, HasSubstr(R"({"ok":true,"text":"grep for claude: {\"pattern\":\"x\"} via http://127.0.0.1:)"));
  // The body is thrown away and -w prints the status, so the output is the bare code for a call
  // without a key.
  auto refused = run(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' -X POST {}", url("/api/grep")));
  EXPECT_EQ(refused.output, "401");
}

// With the server's own tool frame: the app's access read from the settings.
TEST_F(Clients, CurlReachesTheRealToolFrame) {
  start(Options{});
  auto called = run(fmt::format("curl -s -X POST {}", link() + "/api/get_permissions"));
  EXPECT_THAT(called.output, HasSubstr(R"({"ok":true,"text":"Claude can see:\n  /personal)")) << called.output;
  // The temporary stream closes at the end of this statement, so the text is on disk before grep
  // runs. The server is already up, so it must read the drive at call time.
  std::ofstream(root / "personal" / "trip.md") << "Booked the flight to Lisbon.\n";
  auto found = run(fmt::format("curl -s -X POST --data '{{\"pattern\":\"flight\"}}' {}", link() + "/api/grep"));
  EXPECT_THAT(found.output, HasSubstr("/personal/trip.md")) << found.output;
}

TEST_F(Clients, CurlUploadsOnceAndNotAfterExpiry) {
  start();
  const auto file = root / "resume.pdf";
  // These are 15 bytes, the size quoted in the reply below.
  std::ofstream(file) << "%PDF-1.4 resume";
  auto link = files::upload_link(root, url(), "claude", "resume.pdf", std::nullopt);
  ASSERT_TRUE(link.has_value());
  auto first = run(fmt::format("curl -s -T {} {}", file.string(), *link));
  // The x delimiter is needed because the text itself contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  EXPECT_EQ(first.output, R"x({"ok":true,"text":"Saved the file as /personal/resume.pdf (15 bytes)"})x");
  // -w adds a blank and the status after the body, so one string shows both.
  auto second = run(fmt::format("curl -s -w ' %{{http_code}}' -T {} {}", file.string(), *link));
  EXPECT_THAT(second.output, HasSubstr("already used: call add_file again for a new one\",\"ok\":false} 404"));

  auto late = files::upload_link(root, url(), "claude", "late.pdf", std::nullopt);
  ASSERT_TRUE(late.has_value());
  // The server runs in this process and so sees the moved clock. The link was made no later than
  // now, so its age is at least the full lifetime, which already counts as expired.
  files::set_upload_clock_for_tests(files::upload_clock_now() + files::kUploadLifetime);
  auto expired = run(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' -T {} {}", file.string(), *late));
  // Put back here because this fixture's TearDown only stops the server and would leave the clock
  // pinned.
  files::set_upload_clock_for_tests(std::nullopt);
  EXPECT_EQ(expired.output, "404");
  // A refused upload must not leave a file behind either.
  EXPECT_FALSE(std::filesystem::exists(root / "personal" / "late.pdf"));
}

// A few seconds of load: every answer is a success. (The long run is done by hand.)
TEST_F(Clients, WrkLoadGetsNoErrorAnswers) {
  start();
  const auto script = root / "call.lua";
  // The raw string is cut in two to put the key into the header line. As above, the stream is
  // closed by the end of the statement, before wrk reads the script.
  std::ofstream(script) << R"(wrk.method = "POST"
wrk.body = '{"path":"/personal"}'
wrk.headers["Authorization"] = "Bearer )" << kClaudeKey << R"("
done = function(summary, latency, requests)
  io.write(string.format("requests %d errors %d %d %d %d %d\n", summary.requests, summary.errors.connect,
    summary.errors.read, summary.errors.write, summary.errors.status, summary.errors.timeout))
end
)";
  auto ran = run(fmt::format("wrk -t 2 -c 16 -d 2s -s {} {}", script.string(), url("/api/ls")));
  ASSERT_EQ(ran.status, 0) << ran.output;
  // The five numbers are connect, read, write, status and timeout errors, in the order the script
  // prints them.
  EXPECT_THAT(ran.output, ::testing::ContainsRegex("errors 0 0 0 0 0")) << ran.output;
  // wrk adds a line with this text to its own summary when some answers had an error status.
  EXPECT_THAT(ran.output, ::testing::Not(HasSubstr("Non-2xx"))) << ran.output;
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
