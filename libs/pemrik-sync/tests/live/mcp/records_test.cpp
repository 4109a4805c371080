/*
 * Pins the JSON text in which tokens and client registrations are stored, and how that text,
 * server metadata and token answers are read. Stored records are read strictly: a missing required
 * key, a wrong type or a repeated key makes the whole text unreadable. Token answers are read
 * leniently: without a usable access token there is no grant, but a bad expiry or refresh token
 * costs just that field. An expiry of 0 means that none is known.
 */
#include "pemrik_sync/live/mcp/records.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::mcp::client {
namespace {

using nlohmann::json;

TEST(McpRecords, TokensAreWrittenInFieldOrderWithoutAbsentKeys) {
  // The three absent optionals leave no key behind, but expires_at is written even when it is 0.
  Tokens bare{
      "https://mcp.example/mcp", "https://auth.example/token", "c1", std::nullopt, "a1", std::nullopt, 0, std::nullopt};
  EXPECT_EQ(to_text(bare),
            R"({"server":"https://mcp.example/mcp","token_endpoint":"https://auth.example/token","client_id":"c1",)"
            R"("access_token":"a1","expires_at":0})");
  Tokens full = bare;
  // The secret must land between client_id and access_token: the order of the fields decides, not
  // which of them happen to be set.
  full.client_secret = "s";
  full.refresh_token = "r";
  full.expires_at = 1700000000;
  full.workspace = "T1";
  EXPECT_EQ(to_text(full),
            R"({"server":"https://mcp.example/mcp","token_endpoint":"https://auth.example/token","client_id":"c1",)"
            R"("client_secret":"s","access_token":"a1","refresh_token":"r","expires_at":1700000000,"workspace":"T1"})");
  EXPECT_EQ(tokens_from_text(to_text(full)), full);
}

TEST(McpRecords, StoredTokensReadStrictly) {
  // Left without braces so that each case can append its own keys before closing the object.
  const std::string base = R"("server":"s","token_endpoint":"t","client_id":"c","access_token":"a")";
  struct Case {
    std::string text;
    bool readable;
    std::int64_t expires_at = 0;
  };
  // Unknown keys are ignored, and null for an optional key counts as absent. The expiry must be a
  // whole number: 1.5 isn't rounded and "12" isn't converted, both refuse the text.
  const Case cases[] = {
      {"{" + base + "}", true},
      {"{" + base + R"(,"expires_at":12,"extra":[1])" + "}", true, 12},
      {"{" + base + R"(,"refresh_token":null,"workspace":null)" + "}", true},
      {R"({"server":"s","token_endpoint":"t","client_id":"c"})", false},  // no access token
      {"{" + base + R"(,"access_token":"b")" + "}", false},               // a key twice
      {"{" + base + R"(,"expires_at":1.5)" + "}", false},
      {"{" + base + R"(,"expires_at":"12")" + "}", false},
      {"{" + base + R"(,"refresh_token":5)" + "}", false},
      {"not json", false},
      {"[1,2]", false},
  };
  for (const auto& c : cases) {
    const auto read = tokens_from_text(c.text);
    EXPECT_EQ(read.has_value(), c.readable) << c.text;
    if (read) {
      EXPECT_EQ(read->expires_at, c.expires_at) << c.text;
    }
  }
}

TEST(McpRecords, LoadTreatsAnUnreadableItemAsMissingAndPassesStoreFailures) {
  pemrik_secrets::testing::MemorySecrets store;
  ASSERT_TRUE(store.set("notion:ada", "garbage"));
  auto loaded = Tokens::load(store, "notion:ada");
  ASSERT_TRUE(loaded);
  // Two levels: the outer result says the store worked, the inner optional that no usable tokens
  // were found.
  EXPECT_FALSE(*loaded);
  // Loading doesn't delete or rewrite what it can't read.
  EXPECT_EQ(store.all().at("notion:ada"), "garbage");
  store.failing = true;
  auto failed = Tokens::load(store, "notion:ada");
  // A locked keyring has to stay an error. Read as "no tokens", it would look like an account that
  // was never connected.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "keyring: the keyring is locked");
}

TEST(McpRecords, RegistrationWritesAnAbsentSecretAsNull) {
  const Registration registration{"id1", std::nullopt, "http://127.0.0.1:43822/callback"};
  // Unlike in tokens, the absent secret is written out as null. Reading takes null and a missing
  // key alike, as the next two checks show.
  EXPECT_EQ(to_text(registration),
            R"({"client_id":"id1","client_secret":null,"redirect_uri":"http://127.0.0.1:43822/callback"})");
  EXPECT_EQ(registration_from_text(to_text(registration)), registration);
  EXPECT_EQ(registration_from_text(R"({"client_id":"id1","redirect_uri":"r"})"),
            (Registration{"id1", std::nullopt, "r"}));
  EXPECT_FALSE(registration_from_text(R"({"client_id":"id1","client_id":"id2","redirect_uri":"r"})"));
}

TEST(McpRecords, AuthServerNeedsBothEndpointsAsStrings) {
  // A null registration endpoint counts as absent, since that one is optional; the other two must
  // be strings.
  EXPECT_EQ(auth_server_from(
                json{{"authorization_endpoint", "a"}, {"token_endpoint", "t"}, {"registration_endpoint", nullptr}}),
            (AuthServer{"a", "t", std::nullopt}));
  EXPECT_FALSE(auth_server_from(json{{"authorization_endpoint", "a"}}));
  EXPECT_FALSE(auth_server_from(json{{"authorization_endpoint", "a"}, {"token_endpoint", 5}}));
}

TEST(McpRecords, GrantedFromTokenAnswers) {
  // A fixed clock makes the expiry exact: expires_in counts seconds from now, so 43200 gives 44200
  // and -5 gives 995.
  const std::int64_t now = 1000;
  struct Case {
    const char* answer;
    std::optional<Granted> granted;
  };
  // A top-level access token wins over the one under "authed_user", which is used when the top has
  // none. 3600.0 and "3600" aren't whole JSON numbers, and 18446744073709551615 doesn't fit a
  // signed 64-bit value, so all three leave the expiry at 0.
  const Case cases[] = {
      {R"({"ok":true,"authed_user":{"access_token":"u","refresh_token":"r","expires_in":43200}})",
       Granted{"u", "r", now + 43200}},
      {R"({"access_token":5})", std::nullopt},
      {R"({"access_token":"top","authed_user":{"access_token":"u"}})", Granted{"top", std::nullopt, 0}},
      {R"({"access_token":"a","expires_in":3600})", Granted{"a", std::nullopt, now + 3600}},
      {R"({"access_token":"a","expires_in":3600.0})", Granted{"a", std::nullopt, 0}},
      {R"({"access_token":"a","expires_in":"3600"})", Granted{"a", std::nullopt, 0}},
      {R"({"access_token":"a","expires_in":-5})", Granted{"a", std::nullopt, now - 5}},
      {R"({"access_token":"a","expires_in":18446744073709551615})", Granted{"a", std::nullopt, 0}},
      {R"({"access_token":"a","refresh_token":null})", Granted{"a", std::nullopt, 0}},
      {R"({"access_token":"a","refresh_token":7})", Granted{"a", std::nullopt, 0}},
      {R"({"ok":true})", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Granted::from_answer(json::parse(c.answer), now), c.granted) << c.answer;
}

}  // namespace
}  // namespace pemrik_sync::live::mcp::client
