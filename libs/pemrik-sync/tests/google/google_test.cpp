/*
 * Drives the Google client over real loopback HTTP against a scripted server. Token requests and
 * API requests draw from two separate scripts, so a test can make either side fail on its own. The
 * usual path is to script answers, take a client from the fake, make a call, then check the
 * result, the requests received and the waits recorded. One mutex guards the scripts and the
 * waits, since calls may overlap. Paging is tested through the same fake, while the choice of app
 * credentials needs no server.
 */
#include "pemrik_sync/google/google.hpp"

#include "pemrik_sync/google/pages.hpp"

#include "pemrik_core_testing/loopback_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace pemrik_sync::google {
namespace {

using namespace std::chrono_literals;
using pemrik_core::net::testing::Exchange;
using pemrik_core::net::testing::LoopbackServer;

struct Answer {
  Answer() = default;
  // The default for the header lines lets a script row be as short as {503, busy}. Declaring this
  // constructor suppresses the implicit default one, which the handler needs for its empty Answer,
  // so that is declared as well.
  Answer(int code, std::string text, std::vector<std::string> lines = {})
      : status(code), body(std::move(text)), headers(std::move(lines)) {}
  int status = 200;
  std::string body;
  std::vector<std::string> headers;
};

// Google's token endpoint at /token and an API at /api, each answering from its script.
class GoogleFake {
public:
  GoogleFake()
      : server_([this](Exchange& exchange) {
          const auto& target = exchange.request.target;
          Answer answer;
          {
            // The answer is copied out before the pop, which would destroy the element, and the
            // lock ends before the response is written, so one exchange doesn't hold up another. A
            // target that doesn't start with /token draws from the API script.
            std::lock_guard hold(lock_);
            auto& script = target.starts_with("/token") ? tokens_ : api_;
            answer = script.empty() ? default_for(target) : script.front();
            // The size check keeps the last answer in place: {503, 200} gives 503 once and then
            // 200 for good. A script that was never set stays empty and falls back to the default
            // success.
            if (!script.empty() && script.size() > 1) script.pop_front();
          }
          exchange.respond(answer.status, answer.body, answer.headers);
        }) {}

  // Each answer is used once, the last one for every request after.
  void tokens(std::deque<Answer> script) { std::lock_guard hold(lock_); tokens_ = std::move(script); }
  void api(std::deque<Answer> script) { std::lock_guard hold(lock_); api_ = std::move(script); }

  // Setting a new script doesn't clear what was received, so counts run over the whole life of the
  // fake. Tests that script several rounds on one fake must count with that in mind.
  std::vector<pemrik_core::net::testing::Received> requests(std::string_view prefix) const {
    std::vector<pemrik_core::net::testing::Received> out;
    for (auto& r : server_.received()) {
      if (r.target.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  std::string url(std::string_view path) const { return server_.url(path); }

  // A client of the fake whose waits are recorded, not slept.
  Google client() {
    Google google;
    google.endpoints.google_token = url("/token");
    google.client_id = "client-id";
    google.client_secret = "client-secret";
    google.refresh_token = "refresh-1";
    // The lambda holds a pointer to this fake, so the fake must outlive the clients it hands out.
    // Recording instead of sleeping lets a full run of retries, 7750 ms of waits, finish at once.
    google.sleep = [this](std::chrono::milliseconds wait, std::stop_token) {
      std::lock_guard hold(lock_);
      waits.push_back(wait.count());
    };
    return google;
  }

  std::vector<long> waits;

private:
  // The default token lives an hour, so tests that are not about tokens need only script the API
  // side.
  static Answer default_for(const std::string& target) {
    if (target.starts_with("/token")) return {200, R"({"access_token":"at-1","expires_in":3600})", {}};
    return {200, R"({"ok":true})", {}};
  }

  mutable std::mutex lock_;
  std::deque<Answer> tokens_;
  std::deque<Answer> api_;
  // Declared last so that it is built after the lock and the scripts its handler uses, and
  // destroyed before them. Moved higher, it could serve a request while those members don't exist.
  LoopbackServer server_;
};

// Turns success into a fixed string, so a table can state success and failure in one column.
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "no error" : result.error().message();
}

TEST(GoogleClient, SendsTheBearerTokenAndTheQueryInOrder) {
  GoogleFake fake;
  const Google google = fake.client();
  auto reply = google.send(fake.url("/api/v1/things"), {{"q", "from:ann after:2024/01/01"}, {"pageToken", "a&b"}});
  ASSERT_TRUE(reply) << reply.error().message();
  const auto api = fake.requests("/api");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].method, "GET");
  // Pairs keep the order they were given in. A space becomes + and the & inside a value becomes
  // %26; left bare, it would split "a&b" into two parameters.
  EXPECT_EQ(api[0].target, "/api/v1/things?q=from%3Aann+after%3A2024%2F01%2F01&pageToken=a%26b");
  EXPECT_EQ(api[0].header("Authorization"), "Bearer at-1");
  const auto token = fake.requests("/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].method, "POST");
  EXPECT_EQ(token[0].body, "client_id=client-id&client_secret=client-secret&refresh_token=refresh-1&grant_type=refresh_token");
}

TEST(GoogleClient, ATokenIsSharedUntilAMinuteBeforeItExpires) {
  // The life is the seconds a cached token should have left: 3600 less the minute's margin is
  // 3540, and a reply without expires_in gets the same. With 59 the life is 0, so each of the
  // three calls refreshes. The largest 64-bit number must not wrap into the past, which one
  // refresh for three calls shows; its exact life is left unchecked.
  struct Case { std::string reply; int refreshes_for_three_calls; std::optional<long> life; };
  const std::vector<Case> cases = {
      {R"({"access_token":"a","expires_in":3600})", 1, 3540},
      {R"({"access_token":"a"})", 1, 3540},
      {R"({"access_token":"a","expires_in":59})", 3, 0},
      {R"({"access_token":"a","expires_in":18446744073709551615})", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    GoogleFake fake;
    fake.tokens({{200, c.reply, {}}});
    const Google google = fake.client();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(google.send(fake.url("/api"), {})) << c.reply;
    EXPECT_EQ(fake.requests("/token").size(), static_cast<std::size_t>(c.refreshes_for_three_calls)) << c.reply;
    if (c.life) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(google.token_cache->token->second -
                                                                          std::chrono::steady_clock::now());
      EXPECT_LE(left.count(), *c.life);
      // Two seconds of slack cover the time the three calls took since the token was cached.
      EXPECT_GE(left.count(), *c.life - 2);
    }
  }
}

// All ten calls share one client whose cache starts empty, so without coordination several could
// find no token and each refresh. The async launch policy forces real threads, and the futures are
// collected before the requests are counted.
TEST(GoogleClient, TenRequestsAtOnceCauseOneRefresh) {
  GoogleFake fake;
  const Google google = fake.client();
  std::vector<std::future<bool>> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return bool(google.send(fake.url("/api"), {})); }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get());
  EXPECT_EQ(fake.requests("/token").size(), 1u);
  EXPECT_EQ(fake.requests("/api").size(), 10u);
}

// Only invalid_grant becomes SignInExpired here; invalid_client is reported with Google's code and
// description, and a 200 that isn't JSON is unreadable. None of the three yields a token, so no
// API request may go out.
TEST(GoogleClient, RefusedRefreshesSayWhetherTheSignInIsGone) {
  GoogleFake fake;
  fake.tokens({{400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", {}}});
  auto expired = fake.client().send(fake.url("/api"), {});
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is<error::SignInExpired>());
  fake.tokens({{401, R"({"error":"invalid_client","error_description":"The OAuth client was not found."})", {}}});
  EXPECT_EQ(error_of(fake.client().send(fake.url("/api"), {})),
            "Google said: 401 Unauthorized: invalid_client The OAuth client was not found.");
  fake.tokens({{200, "<html>", {}}});
  auto unreadable = fake.client().send(fake.url("/api"), {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "Google sent an answer Pemrik couldn't read");
  EXPECT_EQ(fake.requests("/api").size(), 0u);
}

TEST(GoogleClient, OverloadIsWaitedOutFiveTimesAtMost) {
  const std::string busy = R"({"error":{"code":503,"message":"The service is currently unavailable."}})";
  struct Case {
    std::deque<Answer> script;
    std::string outcome;
    std::vector<long> waits;
  };
  // The waits in milliseconds double from 250. Five waits mean six requests, so a success in sixth
  // place still counts and a sixth 503 is the error reported.
  const std::vector<long> five = {250, 500, 1000, 2000, 4000};
  // Empty waits mean the answer was final. A 403 is retried only for a rate limit message,
  // whatever its letter case, and a Retry-After of 120 seconds doesn't lengthen the first wait.
  // EXPIRED_SYNC_TOKEN marks a stale sync point under 400 or 500, even when it stands only in the
  // status field, but a 404 stays "couldn't find it".
  const std::vector<Case> cases = {
      {{{503, busy}, {503, busy}, {503, busy}, {503, busy}, {503, busy}, {200, "{}"}}, "no error", five},
      {{{503, busy}, {503, busy}, {503, busy}, {503, busy}, {503, busy}, {503, "sixth"}},
       "Google said: 503 Service Unavailable: sixth", five},
      {{{429, "{}", {"Retry-After: 120"}}, {200, "{}"}}, "no error", {250}},
      {{{403, R"({"error":{"message":"User Rate Limit Exceeded"}})"}, {200, "{}"}}, "no error", {250}},
      {{{403, R"({"error":{"message":"rate LIMIT exceeded"}})"}, {200, "{}"}}, "no error", {250}},
      {{{403, R"({"error":{"message":"Insufficient Permission"}})"}}, "Google said: 403 Forbidden: Insufficient Permission", {}},
      {{{400, R"({"error":{"message":"EXPIRED_SYNC_TOKEN"}})"}}, "Google said the saved sync point is too old (400 Bad "
                                                                   "Request: EXPIRED_SYNC_TOKEN)", {}},
      {{{404, "EXPIRED_SYNC_TOKEN"}}, "Google couldn't find it (404 Not Found: EXPIRED_SYNC_TOKEN)", {}},
      {{{500, R"({"error":{"message":"Sync token is no longer valid","status":"EXPIRED_SYNC_TOKEN"}})"}},
       "Google said the saved sync point is too old (500 Internal Server Error: Sync token is no longer valid)", {}},
      {{{410, ""}}, "Google said the saved sync point is too old (410 Gone: )", {}},
      {{{400, R"({"error":"bad"})"}}, "Google said: 400 Bad Request: bad", {}},
  };
  for (const auto& c : cases) {
    GoogleFake fake;
    fake.api(c.script);
    auto reply = fake.client().send(fake.url("/api"), {});
    EXPECT_EQ(error_of(reply), c.outcome) << c.script.front().body;
    EXPECT_EQ(fake.waits, c.waits) << c.script.front().body;
  }
}

TEST(GoogleClient, A401RenewsTheTokenOnceWithoutWaiting) {
  GoogleFake fake;
  fake.tokens({{200, R"({"access_token":"at-1","expires_in":3600})"}, {200, R"({"access_token":"at-2","expires_in":3600})"}});
  fake.api({{401, R"({"error":{"message":"Invalid Credentials"}})"}, {200, "{}"}});
  ASSERT_TRUE(fake.client().send(fake.url("/api"), {}));
  const auto api = fake.requests("/api");
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[1].header("Authorization"), "Bearer at-2");
  EXPECT_TRUE(fake.waits.empty());

  // The single 401 repeats for every request, so the renewed token is refused too. Two token
  // requests, the first fetch and one renewal, show that the client then gives up instead of
  // looping.
  GoogleFake twice;
  twice.api({{401, R"({"error":{"message":"Invalid Credentials"}})"}});
  EXPECT_EQ(error_of(twice.client().send(twice.url("/api"), {})), "Google said: 401 Unauthorized: Invalid Credentials");
  EXPECT_EQ(twice.requests("/token").size(), 2u);

  // Five 503s use up the waits before the 401 arrives. The token is still renewed, hence two token
  // requests, but the result is the slow-down sentence and not the 401's own text.
  GoogleFake last;
  last.api({{503, "x"}, {503, "x"}, {503, "x"}, {503, "x"}, {503, "x"}, {401, "x"}});
  EXPECT_EQ(error_of(last.client().send(last.url("/api"), {})), "Google said: Google kept saying to slow down; try again later");
  EXPECT_EQ(last.requests("/token").size(), 2u);
}

TEST(GoogleClient, BodiesAreReadAsJsonOrBytesWithinALimit) {
  GoogleFake fake;
  fake.api({{200, "not json"}});
  const Google google = fake.client();
  auto json = google.get_json(fake.url("/api"), {});
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().message(), "Google sent an answer Pemrik couldn't read");
  EXPECT_EQ(google.get_bytes(fake.url("/api"), {}).value_or(""), "not json");
  // The body is eight bytes, so a limit of 3 fails the call as a Network error and doesn't return
  // a cut-off body.
  auto capped = google.get_bytes(fake.url("/api"), {}, 3);
  ASSERT_FALSE(capped);
  EXPECT_TRUE(capped.error().is<error::Network>()) << capped.error().debug();
  fake.api({{200, R"({"items":[1,2]})"}});
  EXPECT_EQ(google.get_json(fake.url("/api"), {}).value()["items"].size(), 2u);
}

// A streamed body reaches the sink only from the answer that succeeded; a failed answer's
// body is its error text, and the limit counts the bytes the sink took.
TEST(GoogleClient, StreamedBodiesSkipFailedAnswersAndKeepTheLimit) {
  GoogleFake fake;
  fake.api({{503, R"({"error":{"message":"Backend Error"}})"}, {200, "abcdef"}});
  const Google google = fake.client();
  std::string taken;
  const BodySink sink = [&](std::string_view piece) -> pemrik_core::Status {
    taken += piece;
    return {};
  };
  // The limit is inclusive: six bytes pass a limit of 6, and the same body fails a limit of 5
  // below with too_large set.
  EXPECT_EQ(google.stream(fake.url("/api"), {}, 6, sink).value_or(0), 6u);
  EXPECT_EQ(taken, "abcdef");

  fake.api({{200, "abcdef"}});
  auto over = google.stream(fake.url("/api"), {}, 5, sink);
  ASSERT_FALSE(over);
  const auto* network = over.error().get_if<error::Network>();
  EXPECT_TRUE(network && network->too_large) << over.error().debug();

  fake.api({{403, R"({"error":{"message":"The user does not have sufficient permissions"}})"}});
  // Earlier calls left bytes here; clearing them makes the emptiness check speak for the 403
  // alone.
  taken.clear();
  EXPECT_EQ(error_of(google.stream(fake.url("/api"), {}, 100, sink)),
            "Google said: 403 Forbidden: The user does not have sufficient permissions");
  EXPECT_TRUE(taken.empty());
}

TEST(GoogleClient, ANetworkFailureEndsAtOnceAndAddressesInTheClearAreRefused) {
  GoogleFake fake;
  Google google = fake.client();
  // Caches a token first, so the failure below comes from the dead API address and not from
  // fetching a token.
  ASSERT_TRUE(google.token(false));
  // Nothing listens on a port that was bound and let go.
  std::string dead;
  {
    pemrik_core::net::testing::LoopbackServer gone([](Exchange&) {});
    dead = gone.url("/api");
  }
  auto failed = google.send(dead, {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("couldn't reach Google: ")) << failed.error().message();
  EXPECT_TRUE(fake.waits.empty());

  auto clear = google.send("http://example.com/gmail/v1/users/me/messages", {});
  ASSERT_FALSE(clear);
  EXPECT_EQ(clear.error().message(),
            "Pemrik sends sign-ins only over https, or to this computer, and "
            "\"http://example.com/gmail/v1/users/me/messages\" is neither");
  google.endpoints.google_token = "http://example.com/token";
  // With a token still cached, the call could succeed without looking at the endpoint. Dropping it
  // forces a refresh, which must refuse the plain http address.
  google.token_cache->token.reset();
  EXPECT_FALSE(google.token(false));
  EXPECT_EQ(fake.requests("/api").size(), 0u);
}

TEST(GoogleClient, WaitsSleepForRealAndAStopEndsThem) {
  GoogleFake fake;
  fake.api({{503, "busy"}, {200, "{}"}});
  Google google = fake.client();
  google.sleep = sleep_for;
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(google.send(fake.url("/api"), {}));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 250ms);

  // The lone 503 repeats, so the call would go on retrying for several seconds. The stop at 100 ms
  // is meant to land inside the first 250 ms wait.
  fake.api({{503, "busy"}});
  std::stop_source stop;
  // Set before the thread starts, because the lambda uses this same client by reference.
  google.stop = stop.get_token();
  auto stopping = std::async(std::launch::async, [&] { return google.send(fake.url("/api"), {}); });
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  auto stopped = stopping.get();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Stopped>()) << stopped.error().debug();
}

TEST(GooglePages, APageThatIsNotOneOrATokenMetBeforeFailsTheList) {
  struct Case {
    const char* name;
    std::deque<Answer> pages;
    std::size_t requests;
    std::string sentence;  // empty: the list is read whole
  };
  const std::string unreadable = "Google sent an answer Pemrik couldn't read";
  const std::string loop = "Google's pages led back to one already read, so the list was left unfinished";
  // The last page repeats, so a page naming itself takes two requests: the first yields t1, the
  // second yields t1 again and ends the list. In the t1, t2, t1 case the third answer closes the
  // loop. A missing list is accepted, but one of the wrong type is not.
  const std::vector<Case> cases = {
      {"two pages", {{200, R"({"items":[1],"nextPageToken":"t1"})"}, {200, R"({"items":[2]})"}}, 2, ""},
      {"a page without its list", {{200, R"({"nextPageToken":"t1"})"}, {200, "{}"}}, 2, ""},
      {"a token that leads back", {{200, R"({"items":[1],"nextPageToken":"t1"})"},
                                   {200, R"({"items":[2],"nextPageToken":"t2"})"},
                                   {200, R"({"items":[3],"nextPageToken":"t1"})"}}, 3, loop},
      {"a page that names itself", {{200, R"({"items":[1],"nextPageToken":"t1"})"}}, 2, loop},
      {"null for a page", {{200, R"({"items":[1],"nextPageToken":"t1"})"}, {200, "null"}}, 2, unreadable},
      {"an array for a page", {{200, "[]"}}, 1, unreadable},
      {"a list of the wrong type", {{200, R"({"items":{"a":1}})"}}, 1, unreadable},
      {"nesting past the bound", {{200, std::string(600, '[') + std::string(600, ']')}}, 1, unreadable},
  };
  for (const auto& c : cases) {
    GoogleFake fake;
    fake.api(c.pages);
    std::vector<nlohmann::json> items;
    auto listed = each_page(fake.client(), fake.url("/api"), {{"q", "x"}}, "items", [&](nlohmann::json& page) {
      if (page.contains("items")) items.insert(items.end(), page["items"].begin(), page["items"].end());
      return true;
    });
    EXPECT_EQ(fake.requests("/api").size(), c.requests) << c.name;
    if (c.sentence.empty()) {
      EXPECT_TRUE(listed) << c.name << ": " << listed.error().message();
    } else {
      ASSERT_FALSE(listed) << c.name;
      EXPECT_EQ(listed.error().message(), c.sentence) << c.name;
    }
  }
}

TEST(GoogleApp, TheSettingsTableWinsAndABlankBuiltInPairIsNone) {
  pemrik_core::config::Config settings;
  const pemrik_core::config::GoogleApp built_in{"built-in-id", "built-in-secret"};
  EXPECT_EQ(google_app(settings, built_in), built_in);
  // Both halves are trimmed, and one blank half is enough to discard a built-in pair.
  EXPECT_EQ(google_app(settings, pemrik_core::config::GoogleApp{" id ", "   "}), std::nullopt);
  EXPECT_EQ(google_app(settings, pemrik_core::config::GoogleApp{"  id\t", " s "}),
            (pemrik_core::config::GoogleApp{"id", "s"}));
  EXPECT_EQ(google_app(settings, std::nullopt), std::nullopt);
  // A pair from the settings comes back exactly as written, with the spaces around "mine" kept,
  // unlike a built-in one.
  settings.google = pemrik_core::config::GoogleApp{" mine ", ""};
  EXPECT_EQ(google_app(settings, built_in), settings.google);
}

}  // namespace
}  // namespace pemrik_sync::google
