/*
 * Checks how a local server is published through a tunnel, from ngrok's error texts to the full
 * start and stop. A fake agent or an in-process tunnel takes the place of the real service. The
 * tests follow the effects seen from outside: the stored address in web.json, the local port, and
 * the error sentence. Where a start succeeds, the port is noted while the handle lives and probed
 * again after it has ended.
 */
#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/web/access.hpp"

#include "../http/drive_fixture.hpp"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pemrik_mcp::web {
namespace {

using ::testing::HasSubstr;

TEST(NgrokError, FailureTextsMapToTheirErrors) {
  struct Case {
    std::string text;
    std::size_t variant;  // index in WebError::Variant
  };
  // Token wording wins over session wording: "simultaneous" alone gives 1, but together with
  // "authtoken" it gives 0. Letter case is ignored, and text that matches neither falls to 2.
  for (const auto& [text, variant] : std::vector<Case>{
           {"failed: ERR_NGROK_105", 0},
           {"Authentication Failed for this session", 0},
           {"authtoken and simultaneous both", 0},
           {"ERR_NGROK_107 token revoked", 0},
           {"Your account is limited to 1 simultaneous ngrok agent sessions", 1},
           {"err_ngrok_108", 1},
           {"Connection Refused by tunnel.example", 2},
       })
    EXPECT_EQ(ngrok_error(text).value().index(), variant) << text;
  EXPECT_EQ(ngrok_error("Connection Refused").to_string(), "couldn't reach ngrok: Connection Refused");
  EXPECT_EQ(WebError(error::RelayNotSetUp{}).to_string(),
            "the Pemrik relay isn't set up yet: set relay_url in Settings \u2192 Features");
  EXPECT_THAT(WebError(error::BadToken{}).to_string(),
              ::testing::StartsWith("ngrok didn't accept that token — copy it again from "));
}

// True when something accepts a TCP connection on the loopback address. A failed socket() also
// ends as false, because connect() then gets an invalid descriptor.
bool port_answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

struct Access : http::testing::DriveFixture {
  NgrokAgent agent() const {
    NgrokAgent fake;
    fake.program = std::filesystem::path(PEMRIK_TEST_DATA) / "fake-ngrok";
    fake.wait = std::chrono::seconds(10);
    return fake;
  }
  std::filesystem::path web_json() const { return root / ".pemrik" / "web.json"; }
};

TEST_F(Access, StartsTheAgentWithTheTokenInItsEnvironmentAndServesThroughIt) {
  // The agent inherits this variable and writes what it was given to the file, so it must be set
  // before the start; the record is read back below.
  const auto record = root / "agent.json";
  ::setenv("FAKE_NGROK_RECORD", record.c_str(), 1);
  // The spaces and newline around the token must be gone by the time the agent sees it.
  auto access = WebAccess::start_ngrok(root, "  secret-token\n", options(), agent());
  ::unsetenv("FAKE_NGROK_RECORD");
  ASSERT_TRUE(access.has_value()) << access.error().to_string();
  const auto url = (*access)->public_url();
  EXPECT_EQ(url, fmt::format("https://fake-{}.ngrok.test", (*access)->local_port()));
  EXPECT_EQ((*access)->link(http::testing::kClaudeKey + "\n"), url + "/mcp/" + http::testing::kClaudeKey);
  EXPECT_EQ(files::web_address(root), url);

  const auto seen = nlohmann::json::parse(std::ifstream(record));
  EXPECT_EQ(seen["token"], "secret-token");
  EXPECT_EQ(seen["target"], fmt::format("http://127.0.0.1:{}", (*access)->local_port()));
  EXPECT_TRUE(seen["metadata"].get<bool>());
  // Command-line arguments can be read in process listings, so the token may travel only in the
  // environment.
  EXPECT_THAT(seen["argv"].dump(), ::testing::Not(HasSubstr("secret-token")));

  // The tunnel's host is accepted at the door; other names still are not.
  const auto host = url.substr(8);
  auto through = http::testing::run(fmt::format("curl -s -H 'Host: {}' -H 'X-Forwarded-Proto: https' http://127.0.0.1:{}/mcp/{}",
                                                host, (*access)->local_port(), http::testing::kClaudeKey));
  EXPECT_THAT(through.output, HasSubstr("- GET " + url + "/mcp/" + http::testing::kClaudeKey + "/api"));
  // The doubled braces are for fmt; curl receives %{http_code} and prints only the status.
  auto foreign = http::testing::run(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' -H 'Host: evil.example' http://127.0.0.1:{}/",
                                                (*access)->local_port()));
  EXPECT_EQ(foreign.output, "403");

  const auto port = (*access)->local_port();
  (*access)->stop();
  EXPECT_FALSE(std::filesystem::exists(web_json()));
  EXPECT_FALSE(port_answers(port));
}

TEST_F(Access, FailedStartsLeaveNothingRunningOrStored) {
  struct Case {
    std::string token;
    std::string sentence;
  };
  // Only the token differs between cases, so it selects how the fake agent fails. web.json is
  // checked after each one, before the next start could hide a leftover.
  for (const auto& [token, sentence] : std::vector<Case>{
           {"bad", "ngrok didn't accept that token"},
           {"busy", "ngrok says this account already has a tunnel open elsewhere"},
           {"silent", "couldn't reach ngrok: the ngrok agent ended without opening a tunnel (exit status 3)"},
       }) {
    auto access = WebAccess::start_ngrok(root, token, options(), agent());
    ASSERT_FALSE(access.has_value()) << token;
    EXPECT_THAT(access.error().to_string(), HasSubstr(sentence));
    EXPECT_FALSE(std::filesystem::exists(web_json()));
  }
  // A program that can't be found has its own sentence, distinct from an agent that ran but opened
  // no tunnel.
  NgrokAgent missing = agent();
  missing.program = root / "no-such-agent";
  auto absent = WebAccess::start_ngrok(root, "t", options(), missing);
  ASSERT_FALSE(absent.has_value());
  EXPECT_THAT(absent.error().to_string(), HasSubstr("couldn't reach ngrok: the ngrok agent isn't installed"));
}

TEST_F(Access, DroppingTheHandleClearsTheAddressAndEndsTheServer) {
  // Declared outside the block because the handle is already destroyed when the port is probed
  // again.
  std::uint16_t port = 0;
  {
    auto access = WebAccess::start(root, "t", [](std::string_view, std::string_view) -> std::expected<std::unique_ptr<Tunnel>, std::string> {
      struct Fixed : Tunnel {
        std::string url = "https://fixed.example/";
        const std::string& public_url() const override { return url; }
        // Closing does nothing here, so the server's end must come from dropping the handle.
        void close() override {}
      };
      return std::make_unique<Fixed>();
    }, options());
    ASSERT_TRUE(access.has_value());
    port = (*access)->local_port();
    // The tunnel reported a trailing slash; the stored address comes back without it.
    EXPECT_EQ(files::web_address(root), "https://fixed.example");
    EXPECT_TRUE(port_answers(port));
  }
  EXPECT_FALSE(std::filesystem::exists(web_json()));
  EXPECT_FALSE(port_answers(port));
}

}  // namespace
}  // namespace pemrik_mcp::web
