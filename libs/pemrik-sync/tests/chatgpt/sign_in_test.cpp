// The ChatGPT sign-in against the Node fake of the service, with curl as the browser the
// opener starts: the listener's pages, the authorize request, the code exchange with PKCE,
// the ID token's checks and what is stored.
#include "pemrik_sync/chatgpt/callback.hpp"
#include "pemrik_sync/chatgpt/client.hpp"
#include "pemrik_sync/chatgpt/random_token.hpp"
#include "pemrik_sync/oauth/listener.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "pemrik_core/net/url.hpp"

#include "openai_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <thread>

namespace pemrik_sync::chatgpt {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// handle takes the raw text of a request and the running flow, and gives back the reply and maybe
// a result, so no socket is needed here.
TEST(ChatGptListener, EachRequestGetsItsPageAndOnlyTheCallbackEndsTheWait) {
  // S1 is the state a callback must bring back, K1 the key the start address must carry, and the
  // last value is where a good start is redirected.
  const Flow flow{"S1", "K1", "https://auth.test/authorize?a=1"};
  constexpr std::string_view kExpired = "This sign-in link has expired. Go back to Pemrik and try again.";
  constexpr std::string_view kCancelled = "Sign-in was cancelled. You can close this tab.";
  using Result = std::optional<pemrik_sync::Result<Callback>>;
  // The result has two layers. An empty optional means the listener goes on waiting; a filled one
  // ends the wait, with either the callback's values or the error to report.
  struct Case { std::string request; std::uint16_t status; std::string_view page; Result result; };
  // The order of judgement shows in the mixed cases. A missing or stale state is refused first,
  // then an error wins over a code sent with it, and only then is a missing code a bad request.
  // Values are form-decoded: a%2Bb+c becomes "a+b c", the escaped plus staying a plus and the bare
  // one turning into a space.
  const std::vector<Case> cases = {
      {get("/start?k=K2"), 404, "Not found", std::nullopt},
      {get("/start"), 404, "Not found", std::nullopt},
      {get("/start?x=1&k=K1&k=K2"), 302, "", std::nullopt},
      {get("/start?k=K2&k=K1"), 404, "Not found", std::nullopt},  // the first "k" decides
      {get("/callback?code=c"), 400, kExpired, std::nullopt},
      {get("/callback?state=OLD&code=c"), 400, kExpired, std::nullopt},
      {get("/callback?state=S1"), 400, "Bad request", std::nullopt},
      {get("/callback?state=S1&error=access_denied&code=c"), 200, kCancelled,
       fail(error::ChatGptSignIn{
           "it was cancelled, or ChatGPT plan use wasn't allowed for Pemrik (it needs Plus or Pro)"})},
      {get("/callback?state=S1&error=temporarily+unavailable"), 200, kCancelled,
       fail(error::ChatGptSignIn{"temporarily unavailable"})},
      {get("/callback?state=S1&code=a%2Bb+c"), 200, kSignedInPage, Callback{"a+b c", std::nullopt}},
      {get("/callback?state=S1&code=c&client_id=app-9&client_id=x"), 200, kSignedInPage, Callback{"c", "app-9"}},
      {get("/favicon.ico"), 404, "Not found", std::nullopt},
      {get("/"), 404, "Not found", std::nullopt},
      {"GET\r\n\r\n", 404, "Not found", std::nullopt},
      {get("/\x01"), 400, "Bad request", std::nullopt},
  };
  for (const auto& c : cases) {
    const Handling handling = handle(c.request, flow);
    EXPECT_EQ(handling.status, c.status) << c.request;
    EXPECT_EQ(handling.result, c.result) << c.request;
    // A redirect has no page to compare; its full reply is checked after the loop.
    if (c.status != 302) {
      EXPECT_EQ(handling.reply, oauth::page(c.status, c.page)) << c.request;
    }
  }
  EXPECT_EQ(handle(get("/start?k=K1"), flow).reply,
            "HTTP/1.1 302 Found\r\nLocation: https://auth.test/authorize?a=1\r\nContent-Length: 0\r\nCache-Control: "
            "no-store\r\nConnection: close\r\n\r\n");
  // A sentence from outside is shown as text, never as markup.
  EXPECT_EQ(failure_page("OpenAI said: <b>&'"), oauth::page(500, "OpenAI said: &lt;b&gt;&amp;&apos;"));
}

TEST(ChatGptListener, RandomValuesHaveTheirLengthsAndTheHostIdIsAVersion4Uuid) {
  // Unpadded base64url holds 6 bits a character: 32 bytes are 256 bits, so 43 characters, 48 bytes
  // give 64 and 16 bytes give 22.
  EXPECT_EQ(random_token(32).size(), 43u);
  EXPECT_EQ(random_token(48).size(), 64u);
  EXPECT_EQ(random_token(16).size(), 22u);
  // The fixed 4 is the UUID's version, and one of 8, 9, a or b holds its variant bits.
  const std::regex uuid("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // One id could match by luck, since a random digit falls in the variant's range one time in
  // four; fifty in a row won't.
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_host_id();
    // The prefix urn:uuid: has 9 characters and the UUID 36.
    EXPECT_EQ(id.size(), 45u);
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
  }
  EXPECT_NE(new_host_id(), new_host_id());
}

// Runs whole sign-ins against the fake service. The client calls the opener with its start
// address, the opener starts curl on a thread, and curl follows the redirects through the fake
// back to the client's listener while sign_in is still waiting. The store outlives the clients, so
// a later sign-in in the same test finds the record of an earlier one.
class ChatGptSignIn : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fake_.started()) << "the OpenAI fake did not start"; }
  void TearDown() override {
    // A test that stops early can leave the thread running. It uses the members below, and
    // destroying a std::thread that can still be joined ends the process.
    if (browser_.joinable()) browser_.join();
  }
  // Each call replaces all the settings, so those of an earlier call are gone unless given again.
  void control(const nlohmann::json& settings) { fake_.control(settings); }
  // Each call makes a new client over the same store, so anything remembered between two sign-ins
  // has come from the stored record.
  ChatGpt client() const {
    const std::string base = fake_.url("");
    auto out = ChatGpt::with_endpoints(store_, Endpoints::at(base, base + "/v1"), Identity{base, "public-app", base + "/v1"});
    // The first wait is for the browser to come back, the second for a connection that sends
    // nothing.
    out.set_waits({20s, 700ms, 500ms, 1000ms});
    return out;
  }
  // Runs the browser on the start address: `before` (shell lines given $START and $ORIGIN)
  // first, then the start address followed to its last page.
  Opener browser(std::string before = {}) {
    // The opener has to return at once: the client can't answer curl before it does. The address
    // is copied because the thread goes on after this call.
    return [this, before](std::string_view address) -> pemrik_sync::Status {
      std::string start(address);
      browser_ = std::thread([this, before, start] {
        const std::string origin = start.substr(0, start.find('/', 7));
        const std::string script = "START='" + start + "'; ORIGIN='" + origin + "'; cd '" + folder_.path().string() +
                                   "'; " + before + "\ncurl -s -i -L --max-time 20 \"$START\"";
        // A script file spares the shell lines in `before` a second round of quoting.
        testing::write_file(folder_.path() / "browser.sh", script);
        const std::string all = testing::shell("bash '" + (folder_.path() / "browser.sh").string() + "'").out;
        // With -i and -L curl prints the headers and body of every hop, so the last status line
        // begins the final page. If there is none, rfind gives npos and the minimum turns that
        // into an empty page instead of an exception.
        last_page_ = all.substr(std::min(all.size(), all.rfind("HTTP/1.1 ")));
      });
      return {};
    };
  }
  Result<Status> sign_in(bool allow_plan, std::string before = {}) {
    auto done = client().sign_in("Pemrik", allow_plan, browser(std::move(before)));
    // Once joined, last_page_ is complete and browser_ can take the thread of another sign-in. One
    // that failed before the opener ran has no thread to join.
    if (browser_.joinable()) browser_.join();
    return done;
  }
  auto requests(std::string_view path) const { return fake_.requests(path); }
  // The authorize request's query names in order, with their values.
  std::vector<std::pair<std::string, std::string>> authorize_query() const {
    // The log has the address without its origin, so the fake's own is put in front to parse it.
    // The last entry is the latest sign-in's; at least one must have been made.
    auto address = pemrik_core::net::Url::parse(fake_.url("") + requests("/api/accounts/authorize").back()["url"].get<std::string>());
    std::vector<std::pair<std::string, std::string>> out;
    const std::string query = address->query().value_or("");
    // For "a=1&b=2" the pieces are 0 to 3 and 4 to 7; the next start, 8, is past the size of 7 and
    // ends the loop.
    for (std::size_t start = 0; start <= query.size();) {
      const auto end = std::min(query.find('&', start), query.size());
      const std::string piece = query.substr(start, end - start);
      const auto equals = piece.find('=');
      // The name is taken as it stands in the query, while the value is looked up by that name and
      // comes decoded, so a scope compares with its spaces.
      out.emplace_back(piece.substr(0, equals), *oauth::query_value(query, piece.substr(0, equals)));
      start = end + 1;
    }
    return out;
  }
  static std::vector<std::string> names(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> out;
    for (const auto& [name, value] : pairs) out.push_back(name);
    return out;
  }
  Credentials stored() const { return load(store_)->value(); }

  // The order matters: the fake keeps its control file and log in this folder, so the folder must
  // be made before it and removed after it.
  testing::TempFolder folder_;
  testing::OpenAiFake fake_{folder_.path()};
  // It also counts its writes in `sets`, which shows that a failed sign-in wrote nothing at all.
  pemrik_secrets::testing::MemorySecrets store_;
  std::thread browser_;
  // Written by the browser's thread; read it only after the join.
  std::string last_page_;
};

TEST_F(ChatGptSignIn, TheFirstSignInRegistersThisComputerAndStoresTheCheckedTokens) {
  const auto status = sign_in(true);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, (Status{true, "ann@example.com", true}));
  EXPECT_EQ(last_page_, oauth::page(200, kSignedInPage));

  const auto query = authorize_query();
  EXPECT_EQ(names(query),
            (std::vector<std::string>{"client_id", "agent_name_hint", "prompt", "ext_agent_host_id", "response_type",
                                      "redirect_uri", "scope", "resource", "state", "nonce", "code_challenge_method",
                                      "code_challenge"}));
  // The vector above fixed the order; the map is for looking up by name. A name that wasn't sent
  // reads as an empty string and fails its check.
  std::map<std::string, std::string> asked(query.begin(), query.end());
  EXPECT_EQ(asked["client_id"], "public-app");
  EXPECT_EQ(asked["agent_name_hint"], "Pemrik");
  EXPECT_EQ(asked["prompt"], "consent");
  EXPECT_EQ(asked["scope"], "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct");
  EXPECT_EQ(asked["resource"], fake_.url("/v1"));
  // State and nonce have the length of 32 random bytes. The challenge has it too, because it
  // encodes a SHA-256 digest, also 32 bytes.
  EXPECT_EQ(asked["state"].size(), 43u);
  EXPECT_EQ(asked["nonce"].size(), 43u);
  EXPECT_EQ(asked["code_challenge"].size(), 43u);
  EXPECT_TRUE(std::regex_match(asked["redirect_uri"], std::regex(R"(http://127\.0\.0\.1:\d+/callback)")));

  const auto exchange = requests("/api/accounts/oauth/token");
  ASSERT_EQ(exchange.size(), 1u);
  const auto& form = exchange[0]["form"];
  // Found at 0 means the body begins with this text. The id is the one the callback brought, no
  // longer the public-app that the authorize request was sent with.
  EXPECT_EQ(exchange[0]["body"].get<std::string>().find("grant_type=authorization_code&client_id=client-for-this-computer&code="), 0u);
  EXPECT_EQ(form["code_verifier"].get<std::string>().size(), 64u);
  // The exchange has to repeat the address of the authorize request. Its port differs from run to
  // run, so the two are compared with each other.
  EXPECT_EQ(form["redirect_uri"], asked["redirect_uri"]);

  const Credentials record = stored();
  EXPECT_EQ(record.client_id, "client-for-this-computer");
  EXPECT_EQ(record.host_id, asked["ext_agent_host_id"]);
  EXPECT_EQ(record.subject, "user-1");
  EXPECT_EQ(record.email, "ann@example.com");
  EXPECT_TRUE(record.access_token.starts_with("at-") && record.refresh_token.starts_with("rt-"));
  EXPECT_EQ(record.scopes.size(), 6u);
  // Five seconds of slack cover the time between the token's arrival and this line.
  EXPECT_NEAR(static_cast<double>(record.expires_at), static_cast<double>(unix_now() + 3600), 5);
}

TEST_F(ChatGptSignIn, ARegisteredComputerSendsItsHintsAndRefusesAnotherAccount) {
  ASSERT_TRUE(sign_in(true));
  const Credentials first = stored();
  // Null makes the fake leave the field out of its answer.
  control({{"expires_in", nullptr}, {"scope", nullptr}});
  const auto again = sign_in(false);
  ASSERT_TRUE(again) << again.error().message();
  // Without a scope the plan isn't allowed; without an expiry the token lasts an hour.
  EXPECT_EQ(*again, (Status{true, "ann@example.com", false}));
  EXPECT_NEAR(static_cast<double>(stored().expires_at), static_cast<double>(unix_now() + 3600), 5);
  const auto query = authorize_query();
  // With a record in the store the two hints take the place of agent_name_hint and prompt, so an
  // account that is already known isn't asked for consent by this request.
  EXPECT_EQ(names(query), (std::vector<std::string>{"client_id", "id_token_hint", "login_hint", "ext_agent_host_id",
                                                     "response_type", "redirect_uri", "scope", "resource", "state",
                                                     "nonce", "code_challenge_method", "code_challenge"}));
  EXPECT_EQ(query[0].second, "client-for-this-computer");
  EXPECT_EQ(query[1].second, first.id_token);
  EXPECT_EQ(query[2].second, "ann@example.com");
  EXPECT_EQ(query[3].second, first.host_id);

  struct Case { nlohmann::json control; std::string said; };
  const std::vector<Case> cases = {
      {{{"sub", "user-2"}}, "a different ChatGPT account signed in \u2014 sign out first to use another"},
      {{{"register_as", "another-registration"}}, "OpenAI answered for a different app registration"},
  };
  // Taken after the second sign-in, which stored new tokens, so it is this record and not `first`
  // that the refusals must leave alone.
  const Credentials kept = stored();
  for (const auto& c : cases) {
    control(c.control);
    const auto refused = sign_in(true);
    ASSERT_FALSE(refused) << c.said;
    EXPECT_EQ(refused.error().message(), "Sign in with ChatGPT didn't finish: " + c.said);
    // The browser's page says how it ended.
    EXPECT_EQ(last_page_, failure_page(refused.error().message()));
    EXPECT_EQ(stored(), kept);
  }
  // A callback without a client id uses the stored one.
  control({{"register_as", nullptr}});
  // The settings were replaced as a whole, so the account is user-1 again and only the client id
  // is missing from the callback.
  ASSERT_TRUE(sign_in(true));
  EXPECT_EQ(stored().client_id, "client-for-this-computer");
}

TEST_F(ChatGptSignIn, FailedSignInsStoreNothing) {
  struct Case { nlohmann::json control; std::string said; };
  // On a first sign-in there is no stored id to fall back on, so a callback without one fails here
  // though it passes for a registered computer. Getting the shared public-app back counts as no
  // registration either.
  const std::vector<Case> cases = {
      {{{"register_as", nullptr}}, "OpenAI didn't register Pemrik on this computer"},
      {{{"register_as", "public-app"}}, "OpenAI didn't register Pemrik on this computer"},
      {{{"authorize_error", "access_denied"}},
       "it was cancelled, or ChatGPT plan use wasn't allowed for Pemrik (it needs Plus or Pro)"},
      {{{"authorize_error", "server_error"}}, "server_error"},
      {{{"unpublished", true}}, "the sign-in couldn't be verified (the signature doesn't match OpenAI's keys)"},
      {{{"no_refresh", true}}, "no refresh token came back"},
  };
  for (const auto& c : cases) {
    control(c.control);
    const auto failed = sign_in(true);
    ASSERT_FALSE(failed) << c.said;
    EXPECT_EQ(failed.error().message(), "Sign in with ChatGPT didn't finish: " + c.said);
    // The count runs over all the cases, so each of them is still a first sign-in.
    EXPECT_EQ(store_.sets, 0) << c.said;
    // A refusal on the callback gets the cancelled page at once; a code, the page of how it ended.
    EXPECT_EQ(last_page_, c.control.contains("authorize_error")
                              ? oauth::page(200, "Sign-in was cancelled. You can close this tab.")
                              : failure_page(failed.error().message()))
        << c.said;
  }

  auto chatgpt = client();
  // An opener that fails ends the sign-in at once, with its own message as the reason.
  const auto unopened = chatgpt.sign_in("Pemrik", true, [](std::string_view) -> pemrik_sync::Status {
    return fail(error::NoBrowser{"no browser here"});
  });
  EXPECT_EQ(unopened.error().message(), "Sign in with ChatGPT didn't finish: no browser here");
  // Only the wait for the browser is shortened. The sentence says 5 minutes whatever was set, so
  // 300 ms is enough to see it.
  chatgpt.set_waits({300ms, 700ms, 500ms, 1000ms});
  const auto unanswered = chatgpt.sign_in("Pemrik", true, [](std::string_view) -> pemrik_sync::Status { return {}; });
  EXPECT_EQ(unanswered.error().message(), "Sign in with ChatGPT didn't finish: no answer from the browser within 5 minutes");

  // A build without a registration id says so before any browser is opened.
  const std::string base = fake_.url("");
  // Set by the opener alone, so it stays false only if the refusal comes before the opener is
  // called.
  bool opened = false;
  const auto unregistered = ChatGpt::with_endpoints(store_, Endpoints::at(base, base + "/v1"), Identity{base, "", base + "/v1"})
                                .sign_in("Pemrik", true, [&](std::string_view) -> pemrik_sync::Status {
                                  opened = true;
                                  return {};
                                });
  EXPECT_EQ(unregistered.error().message(),
            "Sign in with ChatGPT didn't finish: this build of Pemrik has no ChatGPT app registration to sign in with");
  EXPECT_FALSE(opened);
  EXPECT_EQ(store_.sets, 0);
}

TEST_F(ChatGptSignIn, StrayRequestsAndASilentClientLeaveItWaiting) {
  // Before the real start: a wrong key, a stale state, a request over 16 KiB, a callback
  // without a code, and a connection that sends nothing until it is cut.
  testing::write_file(folder_.path() / "long", "GET /callback?state=x HTTP/1.1\r\nX-Long: " + std::string(17000, 'x'));
  // These lines run in the same script ahead of the real start, so the listener is already up.
  // ${ORIGIN##*:} leaves the port, and /dev/tcp is bash's own, which is why the script is run by
  // bash. The silent connection sits in the background so that the sign-in can go on beside it;
  // its starting time is noted 0.1 s later, once it has had time to connect.
  const std::string before =
      "curl -s -i \"$ORIGIN/start?k=wrong\" > wrong-key\n"
      "curl -s -i \"$ORIGIN/callback?state=earlier&code=c\" > stale\n"
      "nc -N 127.0.0.1 ${ORIGIN##*:} < long > long-page\n"
      "(exec 3<>/dev/tcp/127.0.0.1/${ORIGIN##*:}; cat <&3 > silent-page; date +%s%N > silent-ended) &\n"
      "sleep 0.1; date +%s%N > silent-started\n";
  const auto status = sign_in(true, before);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(last_page_, oauth::page(200, kSignedInPage));
  EXPECT_EQ(testing::read_file(folder_.path() / "wrong-key"), oauth::page(404, "Not found"));
  EXPECT_EQ(testing::read_file(folder_.path() / "stale"),
            oauth::page(400, "This sign-in link has expired. Go back to Pemrik and try again."));
  // Judged on its first 16 KiB: the state, read whole, isn't this sign-in's.
  EXPECT_EQ(testing::read_file(folder_.path() / "long-page"),
            oauth::page(400, "This sign-in link has expired. Go back to Pemrik and try again."));
  // The silent connection was cut without a page after its 700 ms, while the sign-in went on.
  for (int i = 0; i < 300 && !std::filesystem::exists(folder_.path() / "silent-ended"); ++i) std::this_thread::sleep_for(10ms);
  // An empty file means the connection was closed without a single byte of reply.
  EXPECT_EQ(testing::read_file(folder_.path() / "silent-page"), "");
  const auto started = std::stoll(testing::read_file(folder_.path() / "silent-started"));
  const auto ended = std::stoll(testing::read_file(folder_.path() / "silent-ended"));
  // The times are in nanoseconds, and dividing by a million gives milliseconds. The limit is twice
  // the 700 ms wait: room for a slow machine, yet far below the 20 s given to the browser.
  EXPECT_LT((ended - started) / 1'000'000, 1400);
}

// oauth2-mock-server as the identity service: it registers nothing, so the sign-in runs over a
// record already registered, and its ID token's e-mail comes from its signing hook.
TEST_F(ChatGptSignIn, AnotherIdentityServerSignsInAndRevokes) {
  const auto other_log = folder_.path() / "mock.log";
  testing::NodeFake mock("fake-oauth2-mock.mjs", {other_log.string()});
  ASSERT_TRUE(mock.port()) << "oauth2-mock-server did not start";
  const std::string base = mock.url("");
  const Credentials registered{"registered-app", new_host_id(), std::nullopt, "", "", "", "", 0, {}};
  ASSERT_TRUE(save(store_, registered));
  // The addresses are those for authorizing, tokens, the API and discovery. The one for revoking
  // isn't handed over, though it is asked below.
  auto chatgpt = ChatGpt::with_endpoints(store_,
                                         {base + "/authorize", base + "/token", base + "/v1",
                                          base + "/.well-known/openid-configuration"},
                                         Identity{base, "public-app", "https://api.test/v1"});
  const auto status = chatgpt.sign_in("Pemrik", false, browser());
  // This test calls the client itself and not the fixture's sign_in, so it has to join before
  // reading last_page_.
  browser_.join();
  ASSERT_TRUE(status) << status.error().message();
  // It grants the scope it was sent, or "dummy": not the plan's.
  EXPECT_EQ(*status, (Status{true, "ann@example.com", false}));
  EXPECT_EQ(last_page_, oauth::page(200, kSignedInPage));
  const Credentials record = stored();
  EXPECT_EQ(record.client_id, "registered-app");
  EXPECT_EQ(record.host_id, registered.host_id);
  EXPECT_EQ(record.subject, "johndoe");

  ASSERT_TRUE(chatgpt.sign_out());
  // Signing out empties the record but keeps the host id, so the computer keeps its identity for
  // the next sign-in.
  EXPECT_EQ(stored(), (Credentials{"", registered.host_id, std::nullopt, "", "", "", "", 0, {}}));
  std::vector<nlohmann::json> asked;
  std::ifstream in(other_log);
  for (std::string line; std::getline(in, line);) asked.push_back(nlohmann::json::parse(line));
  // The log holds the code exchange and then the revocation; the authorize request isn't in it.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["form"]["client_id"], "registered-app");
  // The resource comes from the Identity, which here differs from the API address among the
  // endpoints, so a mix-up of the two would show.
  EXPECT_EQ(asked[0]["form"]["resource"], "https://api.test/v1");
  // (It reads no form at its revocation address; that the request came is what shows.)
  EXPECT_EQ(asked[1]["path"], "/revoke");
}

// Both sign-ins run on one client object, from two threads. No browser visits either, so both end
// by running out of their 300 ms and their results are ignored.
TEST_F(ChatGptSignIn, TwoSignInsAtOnceListenOnPortsOfTheirOwn) {
  auto one = client();
  one.set_waits({300ms, 700ms, 500ms, 1000ms});
  // Sized beforehand so that each thread writes an element of its own, with no lock and no
  // reallocation.
  std::vector<std::string> opened(2);
  auto record = [&](int i) {
    // The index is copied because the returned opener outlives this call's parameter; `opened`
    // stays a reference.
    return [&, i](std::string_view address) -> pemrik_sync::Status {
      opened[i] = std::string(address);
      return {};
    };
  };
  std::thread other([&] { (void)one.sign_in("Pemrik", false, record(0)); });
  (void)one.sign_in("Pemrik", false, record(1));
  // Both addresses are complete only after this join.
  other.join();
  ASSERT_TRUE(opened[0].starts_with("http://127.0.0.1:") && opened[1].starts_with("http://127.0.0.1:"));
  // What stands before /start is scheme, host and port. The first two are the same for both, so a
  // difference can only be the port.
  EXPECT_NE(opened[0].substr(0, opened[0].find("/start")), opened[1].substr(0, opened[1].find("/start")));
}

}  // namespace
}  // namespace pemrik_sync::chatgpt
