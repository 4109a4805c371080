/*
 * Runs a client session against a loopback server and checks what it sends, in which order, and
 * what the caller gets back. The session opens on first use: "initialize" takes id 1, the
 * notification after it has none, and later requests count on from 2, which the canned answers
 * with fixed ids rely on. Tokens are either handed to the session or loaded from a secrets store,
 * where a refreshed token is expected back. Failures arrive as sentences naming the service and
 * are compared word for word. Since a canned answer goes to the next request, tests aimed at a
 * tool call open the session first.
 */
#include "pemrik_sync/live/mcp/session.hpp"

#include "live/mcp/fake_mcp.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pemrik_sync::live::mcp::client {
namespace {

using nlohmann::json;
using testing::FakeMcp;

class McpSession : public ::testing::Test {
protected:
  // The default expiry of 0 means no known end, so the session uses the token as it is until the
  // server refuses it.
  Tokens tokens(std::int64_t expires_at = 0) const {
    return Tokens{fake.url(), fake.url("/token"), "client-1", std::nullopt,
                  "access-1", "refresh-1",        expires_at, std::nullopt};
  }
  // With `stored` the session also gets the secrets store and the key "notion:ada"; passing no
  // tokens then makes it load them from there.
  std::shared_ptr<Mcp> session(std::optional<Tokens> given, bool stored = false) {
    std::optional<TokenStore> store;
    if (stored) store = TokenStore{secrets, "notion:ada"};
    return std::make_shared<Mcp>(pemrik_core::net::Client(), fake.url(), "Notion", std::move(given), std::move(store));
  }
  // Lists what was posted to "/mcp", refused requests included. Token requests go to another path
  // and don't show up.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& message : fake.messages()) out.push_back(message.value("method", ""));
    return out;
  }

  FakeMcp fake;
  // Shared with the session, so a test can put tokens in before a request and look at what was
  // saved after it.
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
};

TEST_F(McpSession, InitializesOnceWithItsHeadersThenListsTools) {
  // Two of the four tools are dropped: one has no name, one has a number for a name. "fetch" has
  // no schema and is kept with no arguments.
  fake.tools = json::parse(R"([{"name":"search","inputSchema":{"properties":{"query":{},"filters":{},"page_size":{}}}},
                               {"inputSchema":{}},{"name":5},{"name":"fetch"}])");
  auto mcp = session(tokens());
  auto listed = mcp->tools();
  ASSERT_TRUE(listed) << listed.error().message();
  // Argument names come out sorted, not in the order of the schema.
  EXPECT_EQ(*listed, (std::vector<Tool>{{"search", {"filters", "page_size", "query"}}, {"fetch", {}}}));
  ASSERT_TRUE(mcp->tools());  // cached: no request

  const auto messages = fake.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{
      "protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"Pemrik","version":"0.1.0"}}})"));
  EXPECT_EQ(messages[1], json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  // The notification in between used up no id, so the list request follows "initialize" directly.
  EXPECT_EQ(messages[2]["id"], 2);
  const auto received = fake.received();
  // The server hands out the session id in its answer to "initialize", so the first request can't
  // carry one yet.
  EXPECT_FALSE(received[0].header("mcp-session-id"));
  EXPECT_EQ(received[0].header("accept"), "application/json, text/event-stream");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(received[i].header("mcp-session-id"), "session-1");
    EXPECT_EQ(received[i].header("mcp-protocol-version"), "2025-06-18");
    EXPECT_EQ(received[i].header("authorization"), "Bearer access-1");
  }
}

TEST_F(McpSession, ReadsAnEventStreamPastProgressAndJoinsTextParts) {
  fake.stream = true;
  fake.results["fetch"] = [](const json& arguments) {
    EXPECT_TRUE(arguments.is_null());
    // Just two of the five parts count: the type must be exactly "text", which "Text" isn't, and a
    // part without a text is skipped. They are joined with a line break, and a null
    // structuredContent is the same as none.
    return json::parse(R"({"content":[{"type":"text","text":"one"},{"type":"image","data":"x"},
                                     {"type":"Text","text":"no"},{"type":"text"},{"type":"text","text":"two"}],
                          "structuredContent":null})");
  };
  auto answer = session(tokens())->call("fetch", nullptr);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->text, "one\ntwo");
  EXPECT_FALSE(answer->structured);
}

TEST_F(McpSession, ARestartedServerIsInitializedOnceMore) {
  fake.results["fetch"] = [](const json&) { return json{{"content", json::array()}}; };
  auto mcp = session(tokens());
  ASSERT_TRUE(mcp->tools());
  // The next call is answered with 404. The session then initializes again and resends the call,
  // which is why "tools/call" appears twice in the list below though it was made once.
  fake.restart();
  ASSERT_TRUE(mcp->call("fetch", json::object()));
  EXPECT_EQ(methods(), (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list", "tools/call",
                                                 "initialize", "notifications/initialized", "tools/call"}));
  // The list is asked again in the new session.
  ASSERT_TRUE(mcp->tools());
  EXPECT_EQ(methods().back(), "tools/list");
}

TEST_F(McpSession, A401RefreshesOnceAndSavesTheRotatedToken) {
  fake.access = "access-2";  // as if the token had been renewed elsewhere: ours is refused
  // The fake numbers tokens from this count: the next refresh makes it 2 and hands out "access-3"
  // and "refresh-3".
  fake.refreshes = 1;
  auto mcp = session(std::nullopt, true);
  // Saved after the session was made and before its first request, so the tokens must be loaded on
  // use, not at construction.
  ASSERT_TRUE(tokens().save(*secrets, "notion:ada"));
  ASSERT_TRUE(mcp->tools()) << "one refresh then the resend";
  // Counted from 1, so exactly one refresh took place.
  EXPECT_EQ(fake.refreshes, 2);
  const auto saved = tokens_from_text(secrets->all().at("notion:ada"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->access_token, "access-3");
  EXPECT_EQ(saved->refresh_token, "refresh-3");
  // Request 0 is the refused "initialize", request 1 the refresh. No client_secret is in the form
  // because the tokens hold none.
  const auto form = fake.received()[1].body;
  EXPECT_EQ(form, "grant_type=refresh_token&refresh_token=refresh-1&client_id=client-1&resource=" +
                      pemrik_core::net::form_encode(fake.url()));
}

TEST_F(McpSession, RefreshesAMinuteBeforeTheTokenEnds) {
  // The limit is 60 seconds ahead: a token with 59 left is renewed first, one with 61 left is used
  // as it is.
  for (const auto& [ahead, refreshed] : {std::pair{59, true}, std::pair{61, false}}) {
    FakeMcp server;
    Tokens given{server.url(), server.url("/token"), "c",         std::nullopt, "access-1",
                 "r",          unix_now() + ahead,   std::nullopt};
    Mcp mcp(pemrik_core::net::Client(), server.url(), "Notion", given, std::nullopt);
    // With 59 seconds left the old token would be refused, and the refresh hands out "access-2"
    // again. With 61 the old one must still be accepted, or a 401 would cause a refresh and spoil
    // the count of 0.
    server.access = refreshed ? "access-2" : "access-1";
    ASSERT_TRUE(mcp.tools()) << ahead;
    EXPECT_EQ(server.refreshes, refreshed ? 1 : 0) << ahead;
  }
}

TEST_F(McpSession, RefusalsAndEndlessAnswersBecomeSentences) {
  struct Case {
    FakeMcp::Canned canned;
    std::string sentence;
  };
  const std::string stream = "Content-Type: text/event-stream";
  const std::string too_large = "Notion sent an answer too large to read (more than 64 MB)";
  // Sent in pieces of 64 KB, so the 64 MB bound is reached after about 1024 of them.
  const std::string chunk(64 * 1024, 'x');
  // Each line has 13 bytes, so 5042 lines make one piece of 65,546 bytes. Sending single lines
  // would take far more writes to reach the bound.
  std::string comments;
  while (comments.size() < chunk.size()) comments += ": keep-alive\n";
  // The call under test has id 3, after "initialize" and "tools/list". The string "3" therefore
  // doesn't match. An error wins over a result beside it, and one whose message says "Too Many
  // Requests" reads like a 429 although the status is 200. An error message that is no string
  // becomes "an error".
  const Case cases[] = {
      // Answers that never end: an event, comment lines, comments between blank lines, a
      // plain body. Each is cut at the bound.
      {{200, {stream}, "data: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":\"", chunk}, too_large},
      {{200, {stream}, "", comments}, too_large},
      {{200, {stream}, "", ": keep-alive\n\n" + comments + "\n"}, too_large},
      {{200, {"Content-Type: application/json"}, "{\"a\":\"", chunk}, too_large},
      // A comment now and then never fills the bound: the call's time limit ends it.
      {{200, {stream}, "", ": keep-alive\n\n", std::chrono::milliseconds(20)},
       "Notion took too long to answer, so the request timed out"},
      {{429, {"Retry-After:  30 "}, ""}, "Notion is getting too many requests just now \u2014 try again in 30 seconds"},
      {{429, {"Retry-After: 30s"}, ""},
       "Notion is getting too many requests just now \u2014 try again in a few seconds"},
      {{403, {}, R"({"error":"forbidden","error_description":"no scope"})"},
       "Notion didn't allow this (403 Forbidden: forbidden no scope) \u2014 the sign-in may not have the permission, "
       "or a workspace admin hasn't approved the app"},
      {{500, {}, "boom"}, "Notion said: 500 Internal Server Error: boom"},
      {{202, {}, ""}, "Notion sent an answer Pemrik couldn't read"},
      {{200, {"Content-Type: application/json"}, R"({"jsonrpc":"2.0","id":"3","result":{}})"},
       "Notion didn't answer the request"},
      {{200,
        {"Content-Type: application/json"},
        R"({"jsonrpc":"2.0","id":3,"result":{},"error":{"message":"Too Many Requests"}})"},
       "Notion is getting too many requests just now \u2014 try again in a few seconds"},
      {{200, {"Content-Type: application/json"}, R"({"jsonrpc":"2.0","id":3,"error":{"message":7}})"},
       "Notion said: an error"},
      {{200, {"Content-Type: text/event-stream"}, "data: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n"},
       "Notion didn't answer the request"},
  };
  for (const auto& c : cases) {
    FakeMcp server;
    Mcp mcp(pemrik_core::net::Client(), server.url(), "Notion",
            Tokens{server.url(), server.url("/token"), "c", std::nullopt, "access-1", std::nullopt, 0, std::nullopt},
            std::nullopt);
    // 14 bytes every 20 ms are at most 700 a second, so 64 MB would take more than a day. The
    // shortened time limit has to end this case.
    const bool trickle = c.canned.every.count() > 0;
    if (trickle) mcp.set_call_limit(std::chrono::milliseconds(500));
    // Opens the session, so that the canned answer queued next meets the tool call and not
    // "initialize".
    ASSERT_TRUE(mcp.tools());
    server.then(c.canned);
    const auto started = std::chrono::steady_clock::now();
    auto called = mcp.call("fetch", json::object());
    ASSERT_FALSE(called) << c.sentence;
    EXPECT_EQ(called.error().message(), c.sentence);
    if (trickle) {
      // Well above the limit of 500 ms to allow for a slow machine, but low enough to show that
      // arriving comments don't keep extending the limit.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
  }
}

TEST_F(McpSession, AServerThatForgotTheClientEndsTheSignInAndItsRegistration) {
  // The token endpoint no longer knows the client: the sign-in is over, and the registration
  // kept for the server goes, so that connecting again registers anew. One made since for
  // another client stays.
  fake.access = "access-2";
  // The answer to the refresh. Each turn sends "access-1", gets a 401 because the fake now wants
  // "access-2", tries "/token" and gets this.
  fake.token_refusal = FakeMcp::Canned{
      400, {"Content-Type: application/json"}, R"({"error":"invalid_client","error_description":"Invalid client_id"})"};
  const std::string key = registration_key(fake.url());
  // The tokens belong to "client-1". A registration for the same client is removed; one for
  // "client-9" is newer and still good for connecting, so it stays.
  for (const auto& [registered, kept] : {std::pair{"client-1", false}, std::pair{"client-9", true}}) {
    ASSERT_TRUE(secrets->set(key, to_text(Registration{registered, std::nullopt, "http://127.0.0.1:1/callback"})));
    auto mcp = session(std::nullopt, true);
    // Written in each turn, so that the second doesn't depend on what the first left in the store.
    ASSERT_TRUE(tokens().save(*secrets, "notion:ada"));
    auto listed = mcp->tools();
    ASSERT_FALSE(listed);
    // The wording follows the registration: removed, the user is told to connect again; kept, the
    // server's own refusal is passed on.
    EXPECT_EQ(listed.error().message(),
              kept ? "Notion said: 400 Bad Request: invalid_client Invalid client_id"
                   : "the Notion sign-in has expired or was revoked \u2014 connect the account again")
        << registered;
    EXPECT_EQ(secrets->all().contains(key), kept) << registered;
  }
}

TEST_F(McpSession, ABatchAnswerAndAFlaggedToolResult) {
  fake.results["search"] = [](const json&) {
    // The HTTP answer is a normal 200 and the flag alone marks the failure. The text
    // "rate_limited" then selects the sentence about too many requests instead of "Notion said".
    return json::parse(R"({"content":[{"type":"text","text":"rate_limited: slow down"}],"isError":true})");
  };
  fake.results["fetch"] = [](const json&) {
    return json::parse(R"({"content":[{"type":"text","text":"page gone"}],"isError":true})");
  };
  // The string "true" isn't the boolean, so this result counts as a success, with no text.
  fake.results["soft"] = [](const json&) { return json::parse(R"({"content":[],"isError":"true"})"); };
  auto mcp = session(tokens());
  EXPECT_EQ(mcp->call("search", {}).error().message(),
            "Notion is getting too many requests just now \u2014 try again in a few seconds");
  EXPECT_EQ(mcp->call("fetch", {}).error().message(), "Notion said: page gone");
  EXPECT_TRUE(mcp->call("soft", {}));
  // The id is 5 because "initialize" and the three calls above took 1 to 4. The answer is looked
  // for by id within the list, past the notification before it.
  fake.then(
      {200,
       {"Content-Type: application/json"},
       R"([{"jsonrpc":"2.0","method":"notifications/message"},{"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"{\"a\":1}"}]}}])"});
  auto batch = mcp->call("fetch", {});
  ASSERT_TRUE(batch) << batch.error().message();
  // The text of the answer is itself JSON, and json() parses it.
  EXPECT_EQ(batch->json(), json::parse(R"({"a":1})"));
}

TEST_F(McpSession, AResultWhoseContentIsNoListIsAnAnswerNotUnderstood) {
  struct Case {
    const char* name;
    const char* result;
    std::string sentence;  // empty: read as an answer
  };
  const std::string unreadable = "Notion sent an answer Pemrik couldn't read";
  // An answer needs a list of content or structured content; an empty list is enough. The flag is
  // looked at before that rule, so a failure without content is still a failure, with nothing
  // after "Notion said: ".
  const Case cases[] = {
      {"content as an object", R"({"content":{"type":"text","text":"x"}})", unreadable},
      {"content as text", R"({"content":"x"})", unreadable},
      {"content null", R"({"content":null})", unreadable},
      {"no content", R"({})", unreadable},
      {"a result that is no object", R"([{"type":"text","text":"x"}])", unreadable},
      {"an empty list", R"({"content":[]})", ""},
      {"structured content alone", R"({"structuredContent":{"a":1}})", ""},
      {"a failure without content", R"({"isError":true})", "Notion said: "},
  };
  auto mcp = session(tokens());
  for (const auto& c : cases) {
    // The lambda refers to the case of this turn. It is replaced in the next turn before another
    // call is made.
    fake.results["search"] = [&](const json&) { return json::parse(c.result); };
    auto got = mcp->call("search", {});
    if (c.sentence.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.sentence) << c.name;
    }
  }
}

TEST_F(McpSession, WithoutTokensTheSignInHasExpired) {
  auto mcp = session(std::nullopt, true);
  EXPECT_EQ(mcp->tools().error().message(),
            "the Notion sign-in has expired or was revoked \u2014 connect the account again");
  // With nothing stored, the session gives up before it sends anything.
  EXPECT_TRUE(fake.received().empty());
}

TEST_F(McpSession, RequestsFromTwoThreadsTakeTurns) {
  fake.results["fetch"] = [](const json&) {
    // Long enough for the second thread to make its call while the first is still waiting, so the
    // two really compete for the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return json{{"content", json::array()}};
  };
  auto mcp = session(tokens());
  std::thread first([&] { EXPECT_TRUE(mcp->call("fetch", {})); });
  std::thread second([&] { EXPECT_TRUE(mcp->call("fetch", {})); });
  first.join();
  second.join();
  const auto messages = fake.messages();
  // One "initialize", its notification and two calls: the threads share one opened session instead
  // of each starting its own.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["method"], "initialize");
  // Ids arrive in rising order because a request is numbered and sent in the same turn. Which
  // thread got 2 isn't fixed.
  EXPECT_EQ(messages[2]["id"], 2);
  EXPECT_EQ(messages[3]["id"], 3);
}

TEST(McpRetryAfter, OnlyDigitsGiveAWait) {
  EXPECT_EQ(retry_after(" 30 "), 30u);
  // A leading plus and blanks around the number are accepted, a minus is not.
  EXPECT_EQ(retry_after("+30"), 30u);
  // No partial reading: "30s" isn't 30. A date gives no wait either, and the row of nines is too
  // large for a 64-bit number. Callers then say "in a few seconds".
  for (const char* none : {"30s", "+", "-", "-5", "Wed, 21 Oct 2015 07:28:00 GMT", "99999999999999999999999", ""})
    EXPECT_FALSE(retry_after(none)) << none;
}

}  // namespace
}  // namespace pemrik_sync::live::mcp::client
