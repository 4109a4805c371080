/*
 * Checks the ChatGPT sign-in record, the helpers that read the service's replies, and the client
 * that refreshes, lists models and signs out. The first tests work on texts and a store in memory;
 * the fixture adds a fake of the service that control() steers and requests() looks into. Most
 * fixture tests save a record with a chosen time left, call the client, then compare the stored
 * record and the requests the fake saw. Clients share the fixture's store, so what one writes is
 * what the next one reads.
 */
#include "pemrik_sync/chatgpt/client.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "pemrik_core/unicode.hpp"

#include "openai_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <thread>

namespace pemrik_sync::chatgpt {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kPlanScopes = "openid offline_access chatgpt.tokens.use.direct";

// A full record whose expiry, in Unix seconds, is the part a test chooses. "at-old" and "rt-old"
// are the marks by which later tests tell whether the tokens were replaced.
Credentials signed_in_record(std::int64_t expires_at) {
  return {"client-1", "urn:uuid:0b7c2b8e-3a54-4f7e-9a1e-5c8d2f4b6a10", "ann@example.com", "user-1", "id.token.x",
          "at-old", "rt-old", expires_at, {"openid", "offline_access", "chatgpt.tokens.use.direct"}};
}

TEST(ChatGptCredentials, StoredShapesReadBackAndBadTextsAreNoRecord) {
  const Credentials record = signed_in_record(1'800'000'000);
  // Compares the whole text, key order included, so a change to the stored shape shows up here.
  EXPECT_EQ(to_json(record),
            R"({"client_id":"client-1","host_id":"urn:uuid:0b7c2b8e-3a54-4f7e-9a1e-5c8d2f4b6a10","email":"ann@example.com",)"
            R"("subject":"user-1","id_token":"id.token.x","access_token":"at-old","refresh_token":"rt-old",)"
            R"("expires_at":1800000000,"scopes":["openid","offline_access","chatgpt.tokens.use.direct"]})");
  EXPECT_EQ(read_credentials(to_json(record)), record);
  // The address is the one optional field: it is written as null, and a record without the key
  // reads back the same.
  Credentials no_email = record;
  no_email.email.reset();
  EXPECT_TRUE(to_json(no_email).find(R"("email":null)") != std::string::npos);
  EXPECT_EQ(read_credentials(to_json(no_email)), no_email);

  json without_email = json::parse(to_json(record));
  without_email.erase("email");
  without_email["later"] = {1, 2};  // unknown keys are ignored
  EXPECT_EQ(read_credentials(without_email.dump()), no_email);

  // Unlike the address, these keys are all required: with any one missing there is no record.
  for (const char* key : {"client_id", "host_id", "subject", "id_token", "access_token", "refresh_token",
                          "expires_at", "scopes"}) {
    json missing = json::parse(to_json(record));
    missing.erase(key);
    EXPECT_EQ(read_credentials(missing.dump()), std::nullopt) << key;
  }
  for (const char* text : {"", "{", "[]", "null", R"({"client_id":1})"}) EXPECT_EQ(read_credentials(text), std::nullopt) << text;
  json wide = json::parse(to_json(record));
  // The largest unsigned 64-bit number doesn't fit the signed field; it is refused rather than
  // wrapped round to -1.
  wide["expires_at"] = 18446744073709551615ull;
  EXPECT_EQ(read_credentials(wide.dump()), std::nullopt);
  // The expiry is made valid again, so the number among the scopes is what spoils the record.
  wide["expires_at"] = 1;
  wide["scopes"] = {"a", 2};
  EXPECT_EQ(read_credentials(wide.dump()), std::nullopt);
}

TEST(ChatGptCredentials, StatusFollowsTheRecordsShape) {
  pemrik_secrets::testing::MemorySecrets store;
  EXPECT_EQ(to_json(*status(store)), R"({"signed_in":false,"email":null,"plan":false})");
  // A stored text that isn't a record reads as none, without an error about it.
  ASSERT_TRUE(store.set(kCredentialsItem, "{not json"));
  EXPECT_EQ(*status(store), Status{});
  // No fake runs in this test, so a request would end in a connection error instead of the answers
  // expected below.
  const auto client = ChatGpt::with_endpoints(store, Endpoints::at("http://127.0.0.1:1", "http://127.0.0.1:1/v1"));
  EXPECT_EQ(client.access_token_for(1200s).error().message(), "sign in with ChatGPT in Settings to use your ChatGPT plan");

  Credentials record = signed_in_record(unix_now() + 7200);
  ASSERT_TRUE(save(store, record));
  EXPECT_EQ(to_json(*status(store)), R"({"signed_in":true,"email":"ann@example.com","plan":true})");
  EXPECT_EQ(*client.access_token_for(1200s), "at-old");  // fresh: nothing is asked of the service

  // The scope has to match as a whole: this one starts with the needed name but goes on with "ly",
  // so the record is signed in without a plan.
  record.scopes = {"openid", "chatgpt.tokens.use.directly"};
  ASSERT_TRUE(save(store, record));
  EXPECT_EQ(*status(store), (Status{true, "ann@example.com", false}));
  // The token has two hours left and is still withheld, because the plan scope is missing.
  EXPECT_EQ(client.access_token_for(1200s).error().message(),
            "OpenAI said: your ChatGPT account didn't allow using its plan here \u2014 choose Allow plan use in "
            "Settings, or use an Anthropic key");

  ASSERT_TRUE(drop_tokens(store));
  const auto dropped = *load(store);
  ASSERT_TRUE(dropped);
  // The tokens, expiry and scopes go; the client id, host id, address, subject and id token stay.
  // That is why the status can still name the address of someone signed out.
  EXPECT_EQ(*dropped, (Credentials{"client-1", record.host_id, "ann@example.com", "user-1", "id.token.x", "", "", 0, {}}));
  EXPECT_EQ(*status(store), (Status{false, "ann@example.com", false}));

  store.failing = true;
  // A locked keyring is reported as an error and not taken for being signed out.
  EXPECT_EQ(status(store).error().message(), "keyring: the keyring is locked");
  EXPECT_EQ(client.access_token_for(1s).error().message(), "keyring: the keyring is locked");
  EXPECT_EQ(client.sign_out().error().message(), "keyring: the keyring is locked");
}

TEST(ChatGptReplies, ErrorTextModelsAndReplacements) {
  struct Text { int status; std::string body; std::string text; };
  // The text after the status comes from "error": a string with its error_description, or an
  // object's code and message. An "error" of another type adds nothing, and a body without that
  // key is shown as it came.
  const std::vector<Text> texts = {
      {400, R"({"error":"invalid_grant","error_description":"expired"})", "400 Bad Request: invalid_grant expired"},
      {400, R"({"error":"invalid_grant"})", "400 Bad Request: invalid_grant"},
      {401, R"({"error":{"code":"x","message":"y"}})", "401 Unauthorized: x y"},
      {401, R"({"error":{"message":"only"}})", "401 Unauthorized: only"},
      {500, R"({"error":7})", "500 Internal Server Error: "},
      {502, R"({"message":"not the error key"})", R"(502 Bad Gateway: {"message":"not the error key"})"},
      {503, "<html>down</html>", "503 Service Unavailable: <html>down</html>"},
  };
  for (const auto& t : texts) EXPECT_EQ(error_text(t.status, t.body), t.text) << t.body;
  const std::string long_text = error_text(500, std::string(400, 'x'));
  // The limit covers the status as well: "500 Internal Server Error: " takes 27 characters, which
  // leaves 273 of the 400.
  EXPECT_EQ(long_text.size(), 300u);
  // Here the limit is counted in code points, over two-byte letters followed by bytes that aren't
  // valid UTF-8.
  const std::string letters = error_text(500, "\u00e9\u00e9\u00e9" + std::string(400, '\xc3'));
  EXPECT_EQ(pemrik_core::unicode::code_points(letters).size(), 300u);

  struct Listing { std::string body; Models models; };
  // "models" wins over "data" even when it is empty. In the long case "a" is hidden, the entry
  // whose slug is 5 is dropped although it has an id, "e" has no slug and uses its id, and its
  // numeric display name gives way to that id. The repeated "c" is kept twice.
  const std::vector<Listing> listings = {
      {R"({"models":[],"data":[{"id":"ignored"}]})", {}},
      {R"({"data":[{"id":"gpt-5"},{"id":"o3","display_name":"o3 pro"}]})", {{"gpt-5", "gpt-5"}, {"o3", "o3 pro"}}},
      {R"({"models":[{"slug":"a","visibility":"hide"},{"slug":"b","visibility":"list"},{"slug":"c"},)"
       R"({"slug":5,"id":"d"},7,{"id":"e","display_name":3},{"slug":"c"}]})",
       {{"b", "b"}, {"c", "c"}, {"e", "e"}, {"c", "c"}}},
      {R"({"models":{"slug":"x"}})", {}},
      {R"([{"slug":"x"}])", {}},
  };
  for (const auto& l : listings) EXPECT_EQ(read_models(l.body), l.models) << l.body;
  // An unreadable body gives no list at all, which differs from the empty lists above.
  EXPECT_EQ(read_models("not json"), std::nullopt);

  // Capitals don't matter. The word "model" must be there together with a phrase for being
  // unavailable, so "the mode is unsupported" fails for want of one letter.
  for (const auto* yes : {"The MODEL gpt-9 Does Not Exist", "model unsupported here", "Model not available"})
    EXPECT_TRUE(model_unavailable(yes)) << yes;
  for (const auto* no : {"not found", "the mode is unsupported", ""}) EXPECT_FALSE(model_unavailable(no)) << no;

  // The order matters, since the first fitting entry wins. The names are left empty because the
  // choice goes by id.
  const Models plan = {{"gpt-5", ""}, {"gpt-5-mini", ""}, {"o4-mini", ""}, {"gpt-4.1-nano", ""}};
  struct Swap { std::string id; std::optional<std::string> use; };
  // The last part is what follows the final '-'. For "gpt-4o-mini" it is "mini", and the first
  // other id ending in it is "gpt-5-mini"; asked about "gpt-5-mini" itself, the search moves on to
  // "o4-mini".
  const std::vector<Swap> swaps = {
      {"gpt-4o-mini", "gpt-5-mini"},   // the same last word
      {"gpt-5-mini", "o4-mini"},       // never itself
      {"gpt-5-codex", "gpt-5"},        // a word no other id ends in: the first other
      {"gpt-4.5", "gpt-5"},            // a last part with digits: the first other
      {"gpt-5", "gpt-5-mini"},
      {"o3-", "gpt-5"},                // an empty last part
  };
  for (const auto& s : swaps) EXPECT_EQ(replacement_model(s.id, plan), s.use) << s.id;
  // With nothing in the plan but the model itself there is no replacement.
  EXPECT_EQ(replacement_model("gpt-5", {{"gpt-5", "GPT-5"}}), std::nullopt);
}

// The client against the Node fake of the service, over a store in memory.
class ChatGptService : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fake_.started()) << "the OpenAI fake did not start"; }
  void control(const json& settings) { fake_.control(settings); }
  // Points all the client's addresses at the fake. The "/v1" address is also the resource named in
  // the refresh request.
  ChatGpt client() const {
    const std::string base = fake_.url("");
    return ChatGpt::with_endpoints(store_, Endpoints::at(base, base + "/v1"), Identity{base, "", base + "/v1"});
  }
  auto requests(std::string_view path) const { return fake_.requests(path); }
  // Expects a record to be there: value() throws when the store has none, which gtest reports as a
  // failure.
  Credentials stored() const { return load(store_)->value(); }

  // Must stay above fake_, which is built from its path: members are made in the order declared
  // and destroyed in reverse, so the folder also outlives the fake.
  testing::TempFolder folder_;
  testing::OpenAiFake fake_{folder_.path()};
  pemrik_secrets::testing::MemorySecrets store_;
};

constexpr std::string_view kToken = "/api/accounts/oauth/token";

TEST_F(ChatGptService, ATokenTooCloseToItsExpiryIsRefreshedAndSaved) {
  const auto chatgpt = client();
  struct Case { std::int64_t left; bool refreshed; };
  // The remaining time must exceed the margin: exactly 1200 seconds is refreshed too.
  for (const Case c : {Case{1000, true}, Case{1200, true}, Case{5000, false}}) {
    ASSERT_TRUE(save(store_, signed_in_record(unix_now() + c.left)));
    // The fake's list of requests grows over the cases, so the difference is what counts.
    const auto before = requests(kToken).size();
    auto token = chatgpt.access_token_for(1200s);
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(requests(kToken).size() - before, c.refreshed ? 1u : 0u) << c.left;
    EXPECT_EQ(*token == "at-old", !c.refreshed) << c.left;
    EXPECT_EQ(stored().access_token, *token);
    if (!c.refreshed) continue;
    const Credentials refreshed = stored();
    EXPECT_TRUE(refreshed.refresh_token.starts_with("rt-") && refreshed.refresh_token != "rt-old");
    // The new expiry is an hour from now; the 5 seconds allow for the time the test itself takes.
    EXPECT_NEAR(static_cast<double>(refreshed.expires_at), static_cast<double>(unix_now() + 3600), 5);
  }
  EXPECT_EQ(requests(kToken).back()["body"],
            pemrik_core::net::form_body({{"grant_type", "refresh_token"}, {"client_id", "client-1"},
                                         {"refresh_token", "rt-old"}, {"resource", fake_.url("/v1")}}));

  // An answer without a refresh token, scope or expiry keeps the first two and gives an hour.
  control({{"refresh_keeps", true}});
  // Expires at this very second, so even the 60-second margin below forces a refresh.
  Credentials old = signed_in_record(unix_now());
  ASSERT_TRUE(save(store_, old));
  ASSERT_TRUE(chatgpt.access_token_for(60s));
  EXPECT_EQ(stored().refresh_token, "rt-old");
  EXPECT_EQ(stored().scopes, old.scopes);
  EXPECT_NEAR(static_cast<double>(stored().expires_at), static_cast<double>(unix_now() + 3600), 5);
}

TEST_F(ChatGptService, TwoCallersAtOnceMakeOneRefresh) {
  // The delay holds the first refresh open long enough for the second caller to arrive while it is
  // still running.
  control({{"refresh_delay_ms", 300}});
  ASSERT_TRUE(save(store_, signed_in_record(unix_now() + 10)));
  const auto chatgpt = client();
  auto first = std::async(std::launch::async, [&] { return chatgpt.access_token_for(1200s); });
  auto second = std::async(std::launch::async, [&] { return chatgpt.access_token_for(1200s); });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, "at-old");
  // One request for two callers: the second has to take the token the first one obtained instead
  // of sending the same refresh token again.
  EXPECT_EQ(requests(kToken).size(), 1u);
}

TEST_F(ChatGptService, ARefusedRefreshDropsTheTokensUnlessANewSignInReplacedThem) {
  const auto chatgpt = client();
  // Both refusals mean that the grant is over, so they lead to the same sentence and the same
  // dropped tokens.
  for (const char* refusal : {"invalid_grant", "refresh_token_reused"}) {
    control({{"refresh", refusal}});
    ASSERT_TRUE(save(store_, signed_in_record(unix_now())));
    EXPECT_EQ(chatgpt.access_token_for(60s).error().message(),
              "the ChatGPT sign-in has expired or was revoked \u2014 sign in with ChatGPT again") << refusal;
    EXPECT_EQ(*status(store_), (Status{false, "ann@example.com", false}));
    EXPECT_EQ(stored().id_token, "id.token.x");
  }

  // Another sign-in stores a new grant while the refused refresh is on its way: it is used.
  control({{"refresh", "invalid_grant"}, {"refresh_delay_ms", 400}});
  ASSERT_TRUE(save(store_, signed_in_record(unix_now())));
  auto waiting = std::async(std::launch::async, [&] { return chatgpt.access_token_for(60s); });
  // At 150 ms of the 400 ms delay the request with "rt-old" should be out and its refusal not yet
  // back, so the new record lands in between.
  std::this_thread::sleep_for(150ms);
  Credentials replaced = signed_in_record(unix_now() + 7200);
  replaced.access_token = "at-new";
  replaced.refresh_token = "rt-new";
  ASSERT_TRUE(save(store_, replaced));
  const auto token = waiting.get();
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(*token, "at-new");
  // The late refusal belongs to the old grant and must not clear the tokens of the new one.
  EXPECT_EQ(stored(), replaced);

  // Any other failure leaves the record for a later try.
  control({{"refresh", "server"}});
  const Credentials kept = signed_in_record(unix_now());
  ASSERT_TRUE(save(store_, kept));
  EXPECT_EQ(chatgpt.access_token_for(60s).error().message(), "OpenAI said: 500 Internal Server Error: server_error try later");
  EXPECT_EQ(stored(), kept);
  fake_.stop();
  EXPECT_TRUE(chatgpt.access_token_for(60s).error().message().starts_with("couldn't reach OpenAI: "));
  EXPECT_EQ(stored(), kept);
}

TEST_F(ChatGptService, ModelsComeFromThePlanWithAFreshToken) {
  // The outer "models" is the fake's setting; the inner one is a key of the answer it will give.
  control({{"models", {{"models", {{{"slug", "gpt-5"}, {"display_name", "GPT-5"}}, {{"slug", "o3"}}}}}}});
  ASSERT_TRUE(save(store_, signed_in_record(unix_now() + 100)));  // under the 120 seconds asked for
  auto models = client().models();
  ASSERT_TRUE(models) << models.error().message();
  EXPECT_EQ(*models, (Models{{"gpt-5", "GPT-5"}, {"o3", "o3"}}));
  const auto asked = requests("/v1/models");
  ASSERT_EQ(asked.size(), 1u);
  // Compared with the stored token after the call, which shows that the refreshed one was saved
  // and sent.
  EXPECT_EQ(asked[0]["authorization"], "Bearer " + stored().access_token);
  EXPECT_TRUE(asked[0]["query"].empty());

  Credentials foreign = stored();
  foreign.access_token = "not-the-fakes";
  // The far expiry prevents a refresh, so the unknown token reaches the service and its refusal
  // comes back as text.
  foreign.expires_at = unix_now() + 7200;
  ASSERT_TRUE(save(store_, foreign));
  EXPECT_EQ(client().models().error().message(), "OpenAI said: 401 Unauthorized: invalid_token who are you");
}

TEST_F(ChatGptService, SignOutRevokesWhenItCanAndAlwaysKeepsOnlyTheHostId) {
  auto chatgpt = client();
  // No record: nothing is asked and nothing written.
  ASSERT_TRUE(chatgpt.sign_out());
  // Counts writes to the store, so even saving an empty record would show.
  EXPECT_EQ(store_.sets, 0);
  EXPECT_TRUE(requests("/.well-known/openid-configuration").empty());

  const Credentials record = signed_in_record(unix_now() + 7200);
  // Goes further than dropping the tokens: the client id, address, subject and id token are
  // emptied too, and the host id alone remains.
  const Credentials signed_out{"", record.host_id, std::nullopt, "", "", "", "", 0, {}};
  ASSERT_TRUE(save(store_, record));
  ASSERT_TRUE(chatgpt.sign_out());
  EXPECT_EQ(stored(), signed_out);
  const auto revoked = requests("/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  // The refresh token is the one revoked, under the client id of the record, so both must be read
  // before the record is emptied.
  EXPECT_EQ(revoked[0]["body"], "token=rt-old&token_type_hint=refresh_token&client_id=client-1");

  // A revocation address that can't be reached is tried three times, 500 and 1000 ms apart.
  control({{"revocation", "http://127.0.0.1:1/revoke"}});
  ASSERT_TRUE(save(store_, record));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(chatgpt.sign_out());
  auto took = std::chrono::steady_clock::now() - started;
  // Three tries have two waits between them, 500 + 1000 ms; the upper bound leaves room for the
  // attempts themselves.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 4000ms);
  EXPECT_EQ(stored(), signed_out);

  // An answer of any status ends the attempts.
  control({{"revocation", fake_.url("/no-such-page")}});
  ASSERT_TRUE(save(store_, record));
  started = std::chrono::steady_clock::now();
  ASSERT_TRUE(chatgpt.sign_out());
  // Shorter than the first wait, so a single retry would already break this.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  EXPECT_EQ(requests("/no-such-page").size(), 1u);

  // With the service down, the signed-out shape is written all the same.
  fake_.stop();
  ASSERT_TRUE(save(store_, record));
  // Signing out succeeds even though nothing could be revoked: a failure on the service's side
  // must not keep the tokens on this computer.
  ASSERT_TRUE(chatgpt.sign_out());
  EXPECT_EQ(stored(), signed_out);
}

}  // namespace
}  // namespace pemrik_sync::chatgpt
