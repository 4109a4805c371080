/*
 * Checks the sign-in steps against a local HTTP server: finding the authorization server,
 * registering a client with it and asking for a token. discover reads the resource document at a
 * well-known address, takes the issuer from it and tries the issuer's metadata addresses until one
 * is complete. The AuthServer it returns is the type register_client takes, and register_client
 * keeps its result in a secret store for later calls. token_request turns the server's reply into
 * either the parsed answer or a sentence for the user. Tests compare whole error sentences, so a
 * change of wording shows up here.
 */
#include "pemrik_sync/live/mcp/discovery.hpp"

#include "pemrik_core_testing/loopback_server.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace pemrik_sync::live::mcp::client {
namespace {

using nlohmann::json;
using pemrik_core::net::testing::Exchange;
using pemrik_core::net::testing::LoopbackServer;

// Answers GETs from a table of paths; everything else is 404.
class Documents {
public:
  // Declared before the server because the server's handler reads it: members are destroyed in
  // reverse order, so the table outlives the server. Tests fill it before the first request.
  std::map<std::string, std::pair<int, std::string>> paths;
  // The handler captures this, so a Documents object has to stay where it was built.
  LoopbackServer server{[this](Exchange& exchange) {
    const auto found = paths.find(exchange.request.target);
    if (found == paths.end()) return exchange.respond(404, "no");
    exchange.respond(found->second.first, found->second.second, {"Content-Type: application/json"});
  }};
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& request : server.received()) out.push_back(request.target);
    return out;
  }
};

TEST(McpDiscovery, WellKnownAddresses) {
  // The well-known part goes between the host and the path, without the trailing slash, and the
  // form without the path comes second. An address with no path has just the one form.
  EXPECT_EQ(well_known("https://mcp.example/mcp/", "oauth-protected-resource"),
            (std::vector<std::string>{"https://mcp.example/.well-known/oauth-protected-resource/mcp",
                                      "https://mcp.example/.well-known/oauth-protected-resource"}));
  EXPECT_EQ(well_known("https://mcp.example/", "x"), (std::vector<std::string>{"https://mcp.example/.well-known/x"}));
  // The query is dropped and a port of its own is kept, while 443, the default for https, is left
  // out in the next case.
  EXPECT_EQ(well_known("https://mcp.example:8443/a/b?x=1", "openid-configuration"),
            (std::vector<std::string>{"https://mcp.example:8443/.well-known/openid-configuration/a/b",
                                      "https://mcp.example:8443/.well-known/openid-configuration"}));
  EXPECT_EQ(well_known("https://mcp.example:443/a", "x"),
            (std::vector<std::string>{"https://mcp.example/.well-known/x/a", "https://mcp.example/.well-known/x"}));
  EXPECT_TRUE(well_known("not an address", "x").empty());
}

TEST(McpDiscovery, FollowsTheResourceDocumentToAnUsableMetadata) {
  Documents docs;
  const std::string issuer = docs.server.url("/issuer");
  docs.paths["/.well-known/oauth-protected-resource/mcp"] = {200, json{{"authorization_servers", {issuer}}}.dump()};
  // The RFC 8414 document lacks the token endpoint; the OpenID configuration is complete.
  docs.paths["/.well-known/oauth-authorization-server/issuer"] = {200, R"({"authorization_endpoint":"x"})"};
  // A null registration_endpoint counts as absent, which is why the expected AuthServer ends in
  // nullopt.
  docs.paths["/.well-known/openid-configuration/issuer"] = {
      200, json{{"authorization_endpoint", docs.server.url("/authorize")},
                {"token_endpoint", docs.server.url("/token")},
                {"registration_endpoint", nullptr}}
               .dump()};
  auto found = discover(docs.server.url("/mcp"), "Notion", pemrik_core::net::Client());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (AuthServer{docs.server.url("/authorize"), docs.server.url("/token"), std::nullopt}));
  // The order matters: both forms of the OAuth address are tried before the OpenID ones. The
  // incomplete document doesn't end the search, the root form answers 404, and the search stops at
  // the first complete document, so the root OpenID address is never asked for.
  EXPECT_EQ(docs.asked(),
            (std::vector<std::string>{
                "/.well-known/oauth-protected-resource/mcp", "/.well-known/oauth-authorization-server/issuer",
                "/.well-known/oauth-authorization-server", "/.well-known/openid-configuration/issuer"}));
}

TEST(McpDiscovery, AResourceDocumentWithoutServersMakesTheOriginTheIssuer) {
  // A missing list, an empty one and one whose entry isn't a string are treated alike: the
  // server's own origin becomes the issuer.
  for (const char* servers :
       {R"({"resource":"r"})", R"({"authorization_servers":[]})", R"({"authorization_servers":[42]})"}) {
    Documents docs;
    docs.paths["/.well-known/oauth-protected-resource/mcp"] = {200, servers};
    docs.paths["/.well-known/oauth-authorization-server"] = {
        200, json{{"authorization_endpoint", "https://auth.example/a"}, {"token_endpoint", "https://auth.example/t"}}
                 .dump()};
    auto found = discover(docs.server.url("/mcp"), "Notion", pemrik_core::net::Client());
    ASSERT_TRUE(found) << servers;
    EXPECT_EQ(docs.asked().front(), "/.well-known/oauth-protected-resource/mcp");
    EXPECT_EQ(docs.asked()[1], "/.well-known/oauth-authorization-server") << "the root form only, after one document";
  }
}

TEST(McpDiscovery, RefusesAddressesThatArentSecureAndMissingMetadata) {
  Documents docs;
  // No resource document is served here, yet the metadata at the origin is still read. One plain
  // http address is enough to refuse it, although the token endpoint uses https, and the message
  // names the address at fault.
  docs.paths["/.well-known/oauth-authorization-server"] = {
      200,
      json{{"authorization_endpoint", "http://auth.example/a"}, {"token_endpoint", "https://auth.example/t"}}.dump()};
  EXPECT_EQ(discover(docs.server.url("/mcp"), "Notion", pemrik_core::net::Client()).error().message(),
            "Notion sign-in didn't finish: Notion named a sign-in address that isn't secure (http://auth.example/a)");
  // With nothing served at all, the sentence is about missing metadata instead.
  Documents empty;
  EXPECT_EQ(discover(empty.server.url("/mcp"), "Notion", pemrik_core::net::Client()).error().message(),
            "Notion sign-in didn't finish: Notion didn't say where to sign in (no authorization server metadata)");
}

TEST(McpRegistration, RegistersOnceForEachRedirect) {
  // The handler writes to both variables by reference, so they are declared before the server and
  // outlive it.
  int registrations = 0;
  std::string body;
  LoopbackServer server([&](Exchange& exchange) {
    ++registrations;
    body = exchange.request.body;
    // The client_secret is a number on purpose: a value that isn't a string is read as no secret,
    // giving nullopt in the result and null in the store.
    exchange.respond(201, R"({"client_id":"new-id","client_secret":5})", {"Content-Type: application/json"});
  });
  pemrik_secrets::testing::MemorySecrets store;
  const AuthServer auth{"https://a", "https://t", server.url("/register")};
  const std::string redirect = "http://127.0.0.1:43822/callback";
  auto first = register_client(store, "https://mcp.example/mcp", pemrik_core::net::Client(), auth, redirect, "Notion");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, (Registration{"new-id", std::nullopt, redirect}));
  // The body can be compared as exact text because nlohmann::json writes object keys in
  // alphabetical order.
  EXPECT_EQ(body, R"({"client_name":"Pemrik","grant_types":["authorization_code","refresh_token"],)"
                  R"("redirect_uris":["http://127.0.0.1:43822/callback"],"response_types":["code"],)"
                  R"("token_endpoint_auth_method":"none"})");
  // The stored entry is keyed by the MCP server's address, not the authorization server's, and
  // keeps the redirect so that a later call can tell whether it still fits.
  EXPECT_EQ(store.all().at("mcp-client:https://mcp.example/mcp"),
            R"({"client_id":"new-id","client_secret":null,"redirect_uri":"http://127.0.0.1:43822/callback"})");
  ASSERT_TRUE(register_client(store, "https://mcp.example/mcp", pemrik_core::net::Client(), auth, redirect, "Notion"));
  EXPECT_EQ(registrations, 1);
  ASSERT_TRUE(register_client(store, "https://mcp.example/mcp", pemrik_core::net::Client(), auth,
                              "http://localhost:43822/callback", "Notion"));
  EXPECT_EQ(registrations, 2);
  // Nothing is stored for this other address and the AuthServer has no registration endpoint, so
  // there is no way to get a client id.
  EXPECT_EQ(register_client(store, "https://other/mcp", pemrik_core::net::Client(), AuthServer{"a", "t", std::nullopt},
                            redirect, "Notion")
                .error()
                .message(),
            "Notion sign-in didn't finish: Notion doesn't let apps register themselves");
}

TEST(McpTokenRequest, AnswersAndRefusals) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;  // empty: the answer is handed back
  };
  const std::string expired = "the Slack sign-in has expired or was revoked \u2014 connect the account again";
  // A 200 status isn't enough, since Slack reports failures as ok:false in the body.
  // invalid_grant, token_revoked and a 401 with an unreadable body all ask the user to connect
  // again. Other refusals quote the status with the error code and description, or the raw body if
  // it isn't JSON, as with the 503.
  const Case cases[] = {
      {400, R"({"error":"invalid_grant"})", expired},
      {400, R"({"error":"invalid_request","error_description":"bad code"})",
       "Slack said: 400 Bad Request: invalid_request bad code"},
      {200, R"({"ok":false,"error":"invalid_code"})", "Slack said: 200 OK: invalid_code"},
      {200, R"({"ok":false,"error":"token_revoked"})", expired},
      {200, "<html>", "Slack sent an answer Pemrik couldn't read"},
      {401, "<html>", expired},
      {503, "<html>", "Slack said: 503 Service Unavailable: <html>"},
      {200, R"({"ok":true})", ""},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](Exchange& exchange) { exchange.respond(c.status, c.body); });
    auto answer = token_request(pemrik_core::net::Client(), server.url("/token"), {{"a", "1"}}, "Slack");
    if (c.sentence.empty()) {
      ASSERT_TRUE(answer) << c.body;
      // A successful answer comes back whole as parsed JSON, so reading the token fields is left
      // to the caller.
      EXPECT_EQ(*answer, json::parse(c.body));
    } else {
      ASSERT_FALSE(answer) << c.body;
      EXPECT_EQ(answer.error().message(), c.sentence) << c.body;
    }
  }
}

}  // namespace
}  // namespace pemrik_sync::live::mcp::client
