/*
 * Drives the GitHub client against a scripted HTTP server and checks both what it returns and what
 * it sent. A test scripts the answers for a path, makes a call, then compares the result with the
 * server's request log and with the waits the client asked for. The fake answers on two ports: one
 * stands for the API, the other for a foreign host that must not see the token. Later tests check
 * the header and path helpers without a server, and the last one follows pages of a recorded
 * GitHub exchange.
 */
#include "pemrik_sync/github/github.hpp"

#include "scripted_fake.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace pemrik_sync::github {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::answer;
using testing::route;
using testing::ScriptedFake;

// The fixed present, in Unix seconds. Reset headers in the cases are written relative to it, so
// expected waits don't depend on the real clock.
constexpr std::int64_t kNow = 1'800'000'000;

// One fake serves the whole suite, so its script and log outlive a single test. SetUp clears the
// log but not the script, so a test that sends requests to the fake must script its routes first.
class GitHubClient : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fake_ = std::make_unique<ScriptedFake>(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(fake_->ready());
    fake_->clear_log();
  }

  // A client whose waits are recorded, not slept, on a fixed clock.
  GitHub client(bool waits = true) {
    // The trailing slash is deliberate: make strips it, so addresses built as base() + "/user"
    // still count as lying under the API.
    auto made = GitHub::make(pemrik_core::net::Client(), fake_->base() + "/", "tok");
    made.wait_on_limits = waits;
    // The callback captures the fixture, so a client made here must not outlive the test. It
    // returns at once, which lets a case with minutes of waiting finish immediately.
    made.sleep = [this](std::chrono::milliseconds wait, std::stop_token) { waits_.push_back(wait); };
    made.now = [] { return kNow; };
    return made;
  }

  static std::unique_ptr<ScriptedFake> fake_;
  std::vector<std::chrono::milliseconds> waits_;
};
std::unique_ptr<ScriptedFake> GitHubClient::fake_;

// The login is what the table below looks for, so a case passes only if this body, and not an
// earlier failure, reached the caller.
const json kOk = answer(200, {{"login", "ann"}});

TEST_F(GitHubClient, FailuresAreWaitedOutOrToldWithTheirSentence) {
  // A 403 with neither a Retry-After nor a used-up counter. The words in its message are the one
  // sign that it is a limit and not a refusal.
  const json limited = answer(403, {{"message", "API rate limit exceeded"}, {"documentation_url", "https://x"}});
  struct Case {
    std::string name;
    json answers;
    std::string sentence;  // empty: the call succeeds
    std::vector<std::chrono::milliseconds> waits;
    std::size_t requests;
    bool waits_on_limits = true;
  };
  // When requests outnumber the scripted answers, the last answer repeats: one 502 serves five
  // tries. A wait until a reset gets one extra second, and sentences round up to whole minutes:
  // 600 s ahead becomes 601 s, told as 11 minutes, and 301 s becomes 6. A limit without a
  // Retry-After waits 60 s, while server errors back off from 500 ms, doubling each time.
  const std::vector<Case> cases = {
      {"429 with a Retry-After of 120 is waited",
       {answer(429, {{"message", "slow"}}, {{"Retry-After", "120"}}), kOk}, "", {120s}, 2},
      {"a secondary limit of 300 s is still waited",
       {answer(429, {{"message", "slow"}}, {{"Retry-After", "300"}}), kOk}, "", {300s}, 2},
      {"a 301 s Retry-After ends the call at once",
       {answer(429, {{"message", "slow"}}, {{"Retry-After", "301"}})},
       "GitHub asked to slow down — sync again in 6 minutes", {}, 1},
      {"the fourth secondary limit ends the call",
       {answer(429, {{"message", "slow"}})},
       "GitHub kept asking to slow down (too many requests at once) — sync again in a few minutes",
       {60s, 60s, 60s}, 4},
      {"a 403 saying rate limit in any case is a limit", {limited, kOk}, "", {60s}, 2},
      {"a used-up hourly limit 600 s from reset ends at once",
       {answer(403, {{"message", "x"}},
               {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(kNow + 600)}})},
       "GitHub's hourly limit is used up — sync again in 11 minutes", {}, 1},
      {"an hourly limit 10 s from reset waits 11 s",
       {answer(403, {{"message", "x"}}, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(kNow + 10)}}),
        kOk},
       "", {11s}, 2},
      {"an hourly limit whose reset has passed waits 1 s",
       {answer(403, {{"message", "x"}}, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(kNow - 5)}}),
        kOk},
       "", {1s}, 2},
      {"a 403 without a sign of a limit ends at once",
       {answer(403, {{"message", "Resource not accessible by personal access token"}})},
       "GitHub didn't allow it (403 Forbidden: Resource not accessible by personal access token) — check what the "
       "token may read",
       {}, 1},
      {"a 502 is tried five times",
       {answer(502, {{"message", "bad gateway"}})}, "GitHub said: 502 Bad Gateway: bad gateway",
       {500ms, 1000ms, 2000ms, 4000ms}, 5},
      {"a 503 with a reset 30 minutes ahead ends at once",
       {answer(503, {{"message", "down"}}, {{"x-ratelimit-reset", std::to_string(kNow + 1800)}})},
       "GitHub said: 503 Service Unavailable: down — sync again in 31 minutes", {}, 1},
      {"a Retry-After of +5 is 5 seconds", {answer(500, nullptr, {{"Retry-After", "+5"}}), kOk}, "", {5s}, 2},
      {"a Retry-After of -5 is the back-off", {answer(500, nullptr, {{"Retry-After", "-5"}}), kOk}, "", {500ms}, 2},
      {"401 is an expired sign-in", {answer(401, {{"message", "Bad credentials"}})},
       "the GitHub sign-in has expired or was revoked — connect the account again", {}, 1},
      {"404 is missing", {answer(404, {{"message", "Not Found"}})}, "GitHub couldn't find it (404 Not Found: Not Found)",
       {}, 1},
      {"422 is told as GitHub said", {answer(422, {{"message", "Validation Failed"}})},
       "GitHub said: 422 Unprocessable Content: Validation Failed", {}, 1},
      {"without waiting, a limit ends at once", {answer(429, {{"message", "slow"}})},
       "GitHub asked to slow down (429 Too Many Requests: slow)", {}, 1, false},
      {"without waiting, a server error is still retried", {answer(500, {{"message", "oops"}}), kOk}, "", {500ms}, 2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->script({route("/user", c.answers)});
    fake_->clear_log();
    // The fixture lives for the whole table, so waits left from one case would be counted in the
    // next.
    waits_.clear();
    auto got = client(c.waits_on_limits).get_json(fake_->base() + "/user");
    if (c.sentence.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ((*got)["login"], "ann");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.sentence);
    }
    // Exact equality also catches a needless wait after the final try. In each case the requests
    // are one more than the waits.
    EXPECT_EQ(waits_, c.waits);
    EXPECT_EQ(fake_->log().size(), c.requests);
  }
}

TEST_F(GitHubClient, SendsItsHeadersAndTheTokenOnlyUnderTheApi) {
  // The foreign body is valid JSON on purpose: it shows that parsing depends on the address, not
  // on what the body looks like.
  fake_->script({route("/user", {answer(200, {{"login", "ann"}}, {{"ETag", "\"e1\""}})}),
                 {{"path", "/file"}, {"port", "other"}, {"answers", {{{"status", 200}, {"body", "{\"not\": \"read\"}"}}}}}});
  auto api = client().fetch(fake_->base() + "/user", {{"a", "b c"}}, kJson, "\"e0\"");
  // Two layers to test: the outer one says whether the call succeeded, the inner one whether there
  // is an answer to read. The second is empty after a 304.
  ASSERT_TRUE(api && *api) << (api ? "" : api.error().message());
  EXPECT_EQ((*api)->json["login"], "ann");
  EXPECT_EQ((*api)->etag, "\"e1\"");
  // Even with kJson asked for, an answer from outside the API stays as raw bytes and json stays
  // null.
  auto elsewhere = client().fetch(fake_->other() + "/file", {}, kJson);
  ASSERT_TRUE(elsewhere && *elsewhere);
  EXPECT_TRUE((*elsewhere)->json.is_null());
  EXPECT_EQ((*elsewhere)->bytes, "{\"not\": \"read\"}");
  const auto log = fake_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["authorization"], "Bearer tok");
  EXPECT_EQ(log[0]["accept"], kJson);
  EXPECT_EQ(log[0]["apiVersion"], "2022-11-28");
  EXPECT_EQ(log[0]["ifNoneMatch"], "\"e0\"");
  EXPECT_EQ(log[0]["query"], json({{"a", "b c"}}));
  // Null here means the header was not sent at all. A token on this line would have leaked to a
  // host other than the API.
  EXPECT_TRUE(log[1]["authorization"].is_null());
}

TEST_F(GitHubClient, BodiesReadRawEmptyOrNotModified) {
  // A body of nothing but whitespace counts as no body and reads as JSON null, not as a parse
  // error.
  fake_->script({route("/empty", {{{"status", 200}, {"body", "  \n "}}}),
                 route("/raw", {{{"status", 200}, {"body", "# Hello"}}}),
                 route("/same", {answer(304)}),
                 route("/broken", {{{"status", 200}, {"body", "{nope"}}})});
  auto empty = client().get_json(fake_->base() + "/empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_null());
  // Both accept values must leave the body as bytes. "# Hello" isn't JSON, so an attempt to parse
  // it would fail the call.
  for (const auto accept : {kRaw, kAnything}) {
    auto raw = client().fetch(fake_->base() + "/raw", {}, accept);
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ((*raw)->bytes, "# Hello");
  }
  auto same = client().fetch(fake_->base() + "/same", {}, kRaw, "\"e\"");
  ASSERT_TRUE(same);
  // Not modified is a success without an answer, so callers must check the inner value before
  // using it.
  EXPECT_FALSE(*same);
  auto broken = client().get_json(fake_->base() + "/broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "GitHub sent an answer Pemrik couldn't read");
}

TEST_F(GitHubClient, PagesFollowNextLinksOnlyUnderTheApi) {
  // A null page matches the request that has no page parameter, which tells the first request from
  // the second. The fake fills in {base} and {other} with its own addresses.
  fake_->script({route("/list", {answer(200, json::array({1, 2}), {{"Link", "<{base}/list?page=2>; rel=\"next\""}})},
                       {{"page", nullptr}}),
                 route("/list", {answer(200, json::array({3}), {{"Link", "<{other}/list?page=3>; rel=\"next\""}})},
                       {{"page", "2"}})});
  auto got = client().pages(fake_->base() + "/list", {{"per_page", "100"}}, kJson);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->first, (std::vector<json>{1, 2, 3}));
  // The second half of the result is the first page's body as received, beside the gathered items.
  EXPECT_EQ(got->second, json::array({1, 2}));
  const auto log = fake_->log();
  ASSERT_EQ(log.size(), 2u);  // the page on the other port is never asked for
  EXPECT_EQ(log[0]["query"], json({{"per_page", "100"}}));
  // The link is followed as it stands: per_page went with the first request and isn't added again.
  EXPECT_EQ(log[1]["query"], json({{"page", "2"}}));
  for (const auto& line : log) EXPECT_EQ(line["port"], "main");
}

TEST_F(GitHubClient, PagingStopsOnceFiftyThousandItemsAreGathered) {
  json first = json::array();
  // Ten short of the bound, so a second page is still asked for. Its 100 items bring the total to
  // 50,090, and the link to page 3 is not followed. The bound is checked between pages, so the
  // page that crosses it is kept whole.
  for (int i = 0; i < 49'990; ++i) first.push_back(i);
  json second = json::array();
  for (int i = 0; i < 100; ++i) second.push_back(i);
  fake_->script({route("/big", answer(200, first, {{"Link", "<{base}/big?page=2>; rel=\"next\""}}), {{"page", nullptr}}),
                 route("/big", answer(200, second, {{"Link", "<{base}/big?page=3>; rel=\"next\""}}), {{"page", "2"}})});
  bool cut = false;
  auto got = client().pages(fake_->base() + "/big", {}, kJson, std::nullopt, &cut);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->first.size(), 50'090u);
  EXPECT_EQ(fake_->log().size(), 2u);
  EXPECT_TRUE(cut);
  // A list that ends on its own before the bound is whole.
  fake_->script({route("/big", answer(200, second))});
  // cut is still true from the call before, so this also proves that pages resets it.
  ASSERT_TRUE(client().pages(fake_->base() + "/big", {}, kJson, std::nullopt, &cut));
  EXPECT_FALSE(cut);
}

// Three things end a runaway list: an empty page, an address already read, and the page count.
TEST_F(GitHubClient, PagingThatNeverEndsIsBoundedAndSaysSo) {
  // The first request carries per_page=100 and no page, so page=1 is a new address. The loop is
  // noticed when page 1 links to itself, after two requests. A link back to ?per_page=100 is
  // caught after one.
  const json self = {{"Link", "<{base}/loop?page=1>; rel=\"next\""}};
  const json onward = {{"Link", "<{base}/loop?page={nextPage}>; rel=\"next\""}};
  struct Case {
    const char* name;
    json answer;
    // Names the member that holds the items when the answer is an object, as in a search. Without
    // it the answer itself must be a list.
    std::optional<json> key;
    std::size_t requests;
    std::string sentence;  // empty: the list ends there, no error
  };
  const Case cases[] = {
      {"an empty page that links to itself", answer(200, json::array(), self), {}, 1, ""},
      {"an empty search page that links on", answer(200, {{"items", json::array()}}, onward), "items", 1, ""},
      {"a page that links back to itself",
       answer(200, json::array({1}), self),
       {},
       2,
       "GitHub's pages led back to one already read, so the list was left unfinished"},
      {"a page that links back to the first",
       answer(200, json::array({1}), {{"Link", "<{base}/loop?per_page=100>; rel=\"next\""}}),
       {},
       1,
       "GitHub's pages led back to one already read, so the list was left unfinished"},
      {"pages that link on forever",
       answer(200, json::array({1}), onward),
       {},
       kMostPages,
       "GitHub's list went on past 1,000 pages, so it was left unfinished"},
      {"a list answered with an object",
       answer(200, {{"message", "ok"}}),
       {},
       1,
       "GitHub sent something unreadable: an object where a list belongs"},
      {"a list answered with nothing",
       answer(200),
       {},
       1,
       "GitHub sent something unreadable: nothing where a list belongs"},
      {"a search answered without its items", answer(200, {{"total_count", 3}}), "items", 1,
       "GitHub sent something unreadable: no list of items in its answer"},
  };
  for (const auto& c : cases) {
    fake_->script({route("/loop", c.answer)});
    fake_->clear_log();
    std::optional<std::string> key;
    if (c.key) key = c.key->get<std::string>();
    auto got = client().pages(fake_->base() + "/loop", {{"per_page", "100"}}, kJson, key);
    EXPECT_EQ(fake_->log().size(), c.requests) << c.name;
    if (c.sentence.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      // The cases without an error all end on an empty page, so nothing may have been gathered.
      EXPECT_TRUE(got->first.empty()) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.sentence) << c.name;
    }
  }
}

TEST_F(GitHubClient, AStopEndsTheCallAndLaterRequestsAreNotSent) {
  std::stop_source stop;
  fake_->script({route("/user", {answer(500, {{"message", "oops"}})})});
  auto made = client();
  made.stop = stop.get_token();
  made.sleep = google::sleep_for;  // one real wait, cut short by the stop
  // The stop comes about 100 ms in, during the 500 ms back-off that follows the first 500 answer.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto got = made.get_json(fake_->base() + "/user");
  // Joined before any ASSERT, because a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<error::Stopped>());
  // Left to run, the back-off would take 0.5 + 1 + 2 + 4 = 7.5 s, so finishing under 3 s shows the
  // wait was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  const std::size_t sent = fake_->log().size();
  // The same client still holds the stopped token, so this call must fail before a request leaves.
  // The unchanged log size proves it.
  EXPECT_FALSE(made.get_json(fake_->base() + "/user"));
  EXPECT_EQ(fake_->log().size(), sent);
}

TEST_F(GitHubClient, ARealShortWaitIsSleptBeforeTheNextTry) {
  fake_->script({route("/user", {answer(429, {{"message", "slow"}}, {{"Retry-After", "1"}}), kOk})});
  auto made = client();
  // Replaces the recording sleep; otherwise the call would return at once and the elapsed time
  // would prove nothing.
  made.sleep = google::sleep_for;
  const auto started = std::chrono::steady_clock::now();
  auto got = made.get_json(fake_->base() + "/user");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(GitHubClient, DownloadsNeverCarryTheTokenAndStopPastTheirLimit) {
  fake_->script({{{"path", "/raw"}, {"port", "other"}, {"answers", {{{"status", 200}, {"body", "0123456789"}}}}}});
  auto small = client().download(fake_->other() + "/raw", 100);
  ASSERT_TRUE(small && *small);
  EXPECT_EQ(**small, "0123456789");
  auto large = client().download(fake_->other() + "/raw", 5);
  ASSERT_TRUE(large);
  // Ten bytes against a limit of 5: going over is reported as a success without a value, so a
  // caller can tell it from the error below.
  EXPECT_FALSE(*large);
  auto plain = client().download("http://example.com/raw", 100);
  ASSERT_FALSE(plain);
  for (const auto& line : fake_->log()) EXPECT_TRUE(line["authorization"].is_null());
}

TEST(GitHubHelpers, NextLinkTakesTheFirstNextPiece) {
  // In the third case the first piece says next but has no semicolon, so it is passed over.
  // Doubled angle brackets and a space before the semicolon are tolerated.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"(<https://a/1>; rel="prev", <https://a/2>; rel="next")", "https://a/2"},
      {R"(<https://a/9>; rel="last")", std::nullopt},
      {R"(no semicolon rel="next", <<https://a/3>> ; rel="next")", "https://a/3"},
      {"", std::nullopt},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(next_link(header), want) << header;
}

TEST(GitHubHelpers, RetryAfterIsWholeSecondsOnly) {
  // Values that aren't plain seconds, HTTP dates among them, give nothing, and the caller falls
  // back to its own back-off. The 21-digit number doesn't fit in 64 bits and must be refused, not
  // wrapped into a short wait.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"120", 120},         {"+5", 5},      {" 7 ", 7},   {"-1", std::nullopt}, {"1.5", std::nullopt},
      {"+", std::nullopt},  {"", std::nullopt}, {"0x10", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}, {"123456789012345678901", std::nullopt},
      {"5\x7f", std::nullopt},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(retry_after(value), want) << value;
}

// text never fails: a value that isn't a string, a missing path or a malformed pointer gives an
// empty string. path_name does refuse, since a slash, a question mark, a hash or a dot name would
// change which address is asked for.
TEST(GitHubHelpers, TextAndPathNames) {
  const json value = {{"a", "  two \n\t words "}, {"n", 5}};
  EXPECT_EQ(text(value, "/a"), "two words");
  EXPECT_EQ(text(value, "/n"), "");
  EXPECT_EQ(text(value, "/missing/deeper"), "");
  EXPECT_EQ(text(value, "not a pointer"), "");
  EXPECT_EQ(path_name("my repo+1"), "my%20repo%2B1");
  for (const auto* refused : {"", ".", "..", "a/b", "a?b", "a#b"}) EXPECT_FALSE(path_name(refused)) << refused;
}

TEST(GitHubHelpers, MakeDropsTrailingSlashes) {
  EXPECT_EQ(GitHub::make(pemrik_core::net::Client(), "https://api.github.com///", "t").base, "https://api.github.com");
}

}  // namespace
}  // namespace pemrik_sync::github

namespace pemrik_sync::github {
namespace {

TEST(GitHubRecorded, PagesFollowGitHubsOwnLinkHeaders) {
  testing::NodeFake recorded("fake-octokit-fixtures.mjs", {"paginate-issues"});
  ASSERT_TRUE(recorded.announced().contains("url"));
  const std::string base = recorded.announced()["url"];
  // Keeps the sleep and clock that make gives it, unlike the fixture's clients.
  auto client = GitHub::make(pemrik_core::net::Client(), base, "0000000000000000000000000000000000000001");
  auto got = client.pages(base + "/repos/octokit-fixture-org/paginate-issues/issues", {{"per_page", "3"}}, kJson);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->first.size(), 13u);  // five recorded pages: 3, 3, 3, 3 and 1
  EXPECT_EQ(got->second.size(), 3u);
  std::set<std::string> distinct;
  // Counting distinct numbers catches a page read twice in place of another, which the total of 13
  // alone would miss. Issues without a number would collapse into one null.
  for (const auto& issue : got->first) distinct.insert(issue.value("number", json()).dump());
  EXPECT_EQ(distinct.size(), 13u);
}

}  // namespace
}  // namespace pemrik_sync::github
