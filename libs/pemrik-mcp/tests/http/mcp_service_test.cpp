/*
 * Drives an McpService directly with Request values, with no socket between. A test first calls
 * open(), which sends initialize and takes the session id from the answer's headers; later
 * requests carry that id, and the service looks the session up by it. Requests without an id, or
 * with one that is unknown or ended, are refused before their method runs. Protocol errors inside
 * a session come back as JSON-RPC errors in the body, often under status 200.
 */
#include "drive_fixture.hpp"

#include "pemrik_mcp/http/mcp_service.hpp"

#include <gmock/gmock.h>

#include <string>
#include <tuple>
#include <vector>

namespace pemrik_mcp::http::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

struct Service : ::testing::Test {
  McpService service{"/drive", "claude", echo_tools()};

  // Adds the two headers a well-formed POST needs after the caller's own. Accept names both media
  // types because one that names JSON alone is refused with 406. Tests of those headers therefore
  // call handle() themselves.
  Response post(std::string body, Headers headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Accept", "application/json, text/event-stream");
    return service.handle(Request{"POST", "/mcp", std::move(headers), std::move(body)});
  }
  // Opens a session at the given protocol version and returns its id. ADD_FAILURE records the
  // missing header but does not stop the test, so a value still has to be returned.
  std::string open(const std::string& version = "2025-06-18") {
    auto answer = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version +
                       R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_THAT(answer.body, HasSubstr(R"("protocolVersion":")" + version + "\""));
    for (auto& [name, value] : answer.headers)
      if (name == "Mcp-Session-Id") return value;
    ADD_FAILURE() << "no session id";
    return {};
  }
};

TEST_F(Service, SessionLifecycle) {
  const auto id = open();
  EXPECT_EQ(id.size(), 32u);
  Headers in_session = {{"Mcp-Session-Id", id}};
  // A notification has no id and so gets no JSON-RPC answer, just 202.
  EXPECT_EQ(post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", in_session).status, 202u);
  auto listed = post(R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})", in_session);
  EXPECT_EQ(listed.status, 200u);
  EXPECT_EQ(json::parse(listed.body)["result"]["tools"].size(), 11u);
  // An exception in a tool turns into a JSON-RPC error for that one call; the session goes on, as
  // the batch below shows.
  auto called = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/crash"}}})", in_session);
  EXPECT_THAT(called.body, HasSubstr(R"("error":{"code":-32603,"message":"tool crashed: boom"})"));
  // The second message has no id, so even its unknown method goes unanswered and the array holds
  // one entry.
  auto batch = post(R"([{"jsonrpc":"2.0","id":3,"method":"ping"},{"jsonrpc":"2.0","method":"x"}])", in_session);
  EXPECT_EQ(batch.body, R"([{"jsonrpc":"2.0","id":3,"result":{}}])");

  // The session's one event stream, refused a second time while it is open; the end of the
  // session ends it.
  Headers stream_wish = in_session;
  stream_wish.emplace_back("Accept", "text/event-stream");
  // open_stream hands back the stream beside the answer. Keeping it in opened holds the session's
  // stream open, which is what makes the next GET a conflict.
  auto opened = service.open_stream(Request{"GET", "/mcp", stream_wish, {}});
  ASSERT_TRUE(opened.stream);
  EXPECT_EQ(opened.answer.status, 200u);
  EXPECT_EQ(service.handle(Request{"GET", "/mcp", stream_wish, {}}).status, 409u);
  bool woken = false;
  // The callback must have run by the time the DELETE below returns, since woken is read right
  // after it.
  opened.stream->on_end([&] { woken = true; });

  auto ended = service.handle(Request{"DELETE", "/mcp", in_session, {}});
  EXPECT_EQ(ended.status, 200u);
  EXPECT_TRUE(woken);
  EXPECT_TRUE(opened.stream->ended());
  // The id was valid once, but an ended session is answered like an unknown one: 404, not the 400
  // for a missing header.
  EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":4,"method":"ping"})", in_session).status, 404u);
  EXPECT_EQ(service.sessions(), 0u);
}

// The answer carries the request's id as it was sent, whole numbers at both ends of their
// range and strings alike, on a plain result and on a tool's.
TEST_F(Service, AnswersCarryTheRequestsId) {
  Headers in_session = {{"Mcp-Session-Id", open()}};
  // Each id is raw JSON text, so the strings bring their own quotes. The two long numbers are the
  // least signed and the greatest unsigned 64-bit integers; a double could not hold the greatest
  // one exactly, and the comparison of bytes would show it.
  for (const std::string id : {"0", "-9223372036854775808", "18446744073709551615", R"("a\"b")", R"("")"}) {
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})", in_session).body,
              R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
    const auto called =
        post(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/two"}}})",
             in_session);
    // Comparing the start of the text, not parsed JSON, also fixes the order of the members and
    // the spelling of the id.
    EXPECT_THAT(called.body, ::testing::StartsWith(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[)"));
    EXPECT_EQ(json::parse(called.body)["result"]["content"].size(), 2u) << called.body;
  }
}

// Each session answers arguments that fail the tool's checks as its own protocol version
// asks: an error result from 2025-11-25 on, the JSON-RPC error before. An unknown tool is a
// protocol error on both.
TEST_F(Service, ArgumentErrorsFollowEachSessionsProtocolVersion) {
  const Headers newer = {{"Mcp-Session-Id", open("2025-11-25")}};
  const Headers older = {{"Mcp-Session-Id", open("2025-06-18")}};
  // The same text goes to both sessions, so the session header alone decides the form of the
  // answer.
  const std::string refused =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/protocol"}}})";
  EXPECT_EQ(post(refused, newer).body,
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"failed to deserialize parameters: )"
            R"(nope"}],"isError":true}})");
  EXPECT_EQ(post(refused, older).body,
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"failed to deserialize parameters: nope"}})");
  // The same inside a batch, whose messages are read whole.
  EXPECT_EQ(post("[" + refused + "]", newer).body,
            R"([{"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"failed to deserialize )"
            R"(parameters: nope"}],"isError":true}}])");
  const std::string unknown = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"rm","arguments":{}}})";
  for (const auto& session : {newer, older})
    EXPECT_EQ(post(unknown, session).body, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"tool not found"}})");
}

TEST_F(Service, RequestsThatCannotBeServed) {
  const auto id = open();
  struct Case {
    std::string body;
    Headers headers;
    unsigned status;
    std::string part;
  };
  // The first three rows fail on their headers, before the ping is answered. The 100 open brackets
  // are also unfinished JSON, yet the report names the depth, so the bound is hit first. The last
  // two rows are readable messages in a good session: their errors travel in the body under status
  // 200.
  for (const auto& c : std::vector<Case>{
           {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {}, 400, "Mcp-Session-Id header is required"},
           {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"Mcp-Session-Id", "nope"}}, 404, "Session not found"},
           {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "1999-01-01"}}, 400,
            "unsupported protocol version"},
           {"{", {{"Mcp-Session-Id", id}}, 400, R"("code":-32700)"},
           {std::string(100, '[') , {{"Mcp-Session-Id", id}}, 400, "nested too deeply"},
           {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", {{"Mcp-Session-Id", id}}, 200, R"("code":-32601)"},
           {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", {{"Mcp-Session-Id", id}}, 200, R"("code":-32602)"},
       }) {
    auto answer = post(c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_THAT(answer.body, HasSubstr(c.part)) << c.body;
  }
  // The GET rows in turn: an Accept without event streams, no session id, an unknown session id,
  // and an unsupported protocol version in a good session.
  for (const auto& [headers, status] : std::vector<std::pair<Headers, unsigned>>{
           {{{"Mcp-Session-Id", id}, {"Accept", "application/json"}}, 406u},
           {{{"Accept", "text/event-stream"}}, 400u},
           {{{"Mcp-Session-Id", "nope"}, {"Accept", "text/event-stream"}}, 404u},
           {{{"Mcp-Session-Id", id}, {"Accept", "text/event-stream"}, {"MCP-Protocol-Version", "1999-01-01"}}, 400u},
       })
    EXPECT_EQ(service.handle(Request{"GET", "/mcp", headers, {}}).status, status) << headers.back().second;
  // A stream dropped by its connection leaves the session free to open another.
  Headers wish = {{"Mcp-Session-Id", id}, {"Accept", "text/event-stream"}};
  // handle() returns just the answer, so nothing here keeps the stream and the second GET gets 200
  // where SessionLifecycle saw 409.
  EXPECT_EQ(service.handle(Request{"GET", "/mcp", wish, {}}).status, 200u);
  EXPECT_EQ(service.handle(Request{"GET", "/mcp", wish, {}}).status, 200u);
  EXPECT_EQ(service.handle(Request{"PUT", "/mcp", wish, {}}).status, 405u);

  // No session is named here, yet the answer is 415 and not 400: the media types are checked
  // before the session.
  auto plain = service.handle(Request{"POST", "/mcp", {{"Content-Type", "text/plain"}}, "{}"});
  EXPECT_EQ(plain.status, 415u);
  auto html = service.handle(Request{"POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "text/html"}}, "{}"});
  EXPECT_EQ(html.status, 406u);
  // Media types are read in any letter case; a request past both checks is refused for its
  // missing session (400) instead.
  for (const auto& [type, accept, status] : std::vector<std::tuple<std::string, std::string, unsigned>>{
           {"Application/JSON; charset=utf-8", "APPLICATION/JSON, Text/Event-Stream", 400u},
           {"application/json", "*/*", 400u},
           {"text/json", "application/json, text/event-stream", 415u},
           {"application/json", "Application/Json", 406u},
       })
    EXPECT_EQ(service.handle(Request{"POST", "/mcp", {{"Content-Type", type}, {"Accept", accept}}, "{}"}).status, status)
        << type << " / " << accept;
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
