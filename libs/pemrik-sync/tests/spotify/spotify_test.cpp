#include "pemrik_sync/spotify/spotify.hpp"

#include "spotify_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::spotify {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pemrik_sync::testing::answer;
using pemrik_sync::testing::route;

class SpotifyClient : public testing::SpotifyTest {};

TEST_F(SpotifyClient, RefreshesOnceAndReusesTheTokenUntilItsLastMinute) {
  api_->script({route("/v1/me", {answer(200, {{"id", "u1"}})})});
  auto spotify = client();
  ASSERT_TRUE(spotify.get(api_->base() + "/v1/me"));
  now_ += 10min;
  ASSERT_TRUE(spotify.get(api_->base() + "/v1/me"));
  auto logged = refreshes();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["form"], json({{"grant_type", "refresh_token"}, {"refresh_token", "R0"}, {"client_id", "app"}}));
  now_ += 3540s;  // oauth2-mock-server's tokens last 3600 s
  ASSERT_TRUE(spotify.get(api_->base() + "/v1/me"));
  EXPECT_EQ(refreshes().size(), 2u);
  EXPECT_TRUE(api_->log()[0]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(secrets_.get("spotify:alex").value());  // an unchanged refresh token stores nothing
}

TEST_F(SpotifyClient, ARotatedRefreshTokenIsKeptOnlyWhileConnected) {
  api_->script({route("/v1/me", {answer(200, {{"id", "u1"}})})});
  auto spotify = client("R1");
  ASSERT_TRUE(spotify.get(api_->base() + "/v1/me"));
  EXPECT_EQ(secrets_.get("spotify:alex").value(), "R2");
  EXPECT_EQ(spotify.refresh_token(), "R2");

  edit([](pemrik_core::config::Config& settings) { settings.connection.clear(); });
  auto after = client("R1");
  ASSERT_TRUE(after.get(api_->base() + "/v1/me"));
  EXPECT_FALSE(secrets_.get("spotify:alex").value());
}

TEST_F(SpotifyClient, FailuresAreWaitedOutOrToldWithTheirSentence) {
  struct Case {
    std::string name;
    json answers;
    std::string sentence;
    std::vector<std::chrono::milliseconds> waits;
    std::size_t requests;
  };
  const json ok = answer(200, {{"id", "u1"}});
  const std::vector<Case> cases = {
      {"a Retry-After of 30 is waited", {answer(429, nullptr, {{"Retry-After", "30"}}), ok}, "", {30s}, 2},
      {"a 503 is tried five times", {answer(503, {{"error", {{"status", 503}, {"message", "busy"}}}})},
       "Spotify said: 503 Service Unavailable: busy", {500ms, 1000ms, 2000ms, 4000ms}, 5},
      {"a 403 tells of development mode", {answer(403, {{"error", {{"status", 403}, {"message", "no"}}}})},
       "Spotify didn't allow it (403 Forbidden: no) — in development mode, your Spotify account must be added under "
       "Users in the app's dashboard",
       {}, 1},
      {"a 404 is missing", {answer(404, {{"error", {{"status", 404}, {"message", "gone"}}}})},
       "Spotify couldn't find it (404 Not Found: gone)", {}, 1},
      {"a second 401 is an expired sign-in", {answer(401, {{"error", {{"status", 401}, {"message", "x"}}}})},
       "the Spotify sign-in has expired or was revoked — connect the account again", {}, 2},
      {"a 401 after four waits ends with slow down",
       {answer(500), answer(500), answer(500), answer(500), answer(401)},
       "Spotify kept saying to slow down; try again later", {500ms, 1000ms, 2000ms, 4000ms}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api_->script({route("/v1/me", c.answers)});
    api_->clear_log();
    waits_.clear();
    auto got = client().get(api_->base() + "/v1/me");
    if (c.sentence.empty()) {
      ASSERT_TRUE(got) << got.error().message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.sentence);
    }
    EXPECT_EQ(waits_, c.waits);
    EXPECT_EQ(api_->log().size(), c.requests);
  }
}

TEST_F(SpotifyClient, ALongWaitStopsEveryLaterRequestOfTheRun) {
  api_->script({route("/v1/me", {answer(429, nullptr, {{"Retry-After", "61"}})}), route("/v1/other", {answer(200)})});
  auto spotify = client();
  auto first = spotify.get(api_->base() + "/v1/me");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "Spotify asked to wait 2 minutes — it'll sync next time");
  auto later = spotify.get(api_->base() + "/v1/other");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(), first.error().message());
  EXPECT_EQ(api_->log().size(), 1u);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(SpotifyClient, ARevokedRefreshTokenIsAnExpiredSignIn) {
  auto got = client("REVOKED").get(api_->base() + "/v1/me");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<error::Expired>());
  EXPECT_TRUE(api_->log().empty());
}

TEST_F(SpotifyClient, PagesSkipNullsAndStopAtAnotherHost) {
  api_->script({route("/v1/me/tracks", {answer(200, {{"items", json::array({1, nullptr, 2})}, {"next", "{base}/v1/me/tracks?offset=50"}})},
                      {{"offset", nullptr}}),
                route("/v1/me/tracks", {answer(200, {{"items", json::array({3})}, {"next", "{other}/v1/me/tracks?offset=100"}})},
                      {{"offset", "50"}})});
  auto got = client().pages(api_->base() + "/v1/me/tracks", {{"limit", "50"}});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (std::vector<json>{1, 2, 3}));
  EXPECT_EQ(api_->log().size(), 2u);
}

TEST_F(SpotifyClient, PagingThatNeverEndsIsBoundedAndSaysSo) {
  const std::string onward = "{base}/v1/me/tracks?page={nextPage}";
  struct Case {
    const char* name;
    json page;
    std::size_t requests;
    std::string sentence;  // empty: the list ends there, no error
  };
  const Case cases[] = {
      {"an empty page that links on", {{"items", json::array()}, {"next", onward}}, 1, ""},
      {"a page that is not an object", json::array(), 1, "Spotify sent an answer Pemrik couldn't read"},
      {"a page without its items", {{"next", onward}}, 1, "Spotify sent an answer Pemrik couldn't read"},
      {"a page that links back to itself",
       {{"items", json::array({1})}, {"next", "{base}/v1/me/tracks?page=1"}},
       2,
       "Spotify's pages led back to one already read, so the list was left unfinished"},
      {"a page that links back to the first",
       {{"items", json::array({1})}, {"next", "{base}/v1/me/tracks?limit=50"}},
       1,
       "Spotify's pages led back to one already read, so the list was left unfinished"},
      {"pages that link on forever",
       {{"items", json::array({1})}, {"next", onward}},
       1'000,
       "Spotify's list went on past 1,000 pages, so it was left unfinished"},
  };
  for (const auto& c : cases) {
    api_->script({route("/v1/me/tracks", {answer(200, c.page)})});
    api_->clear_log();
    auto got = client().pages(api_->base() + "/v1/me/tracks", {{"limit", "50"}});
    EXPECT_EQ(api_->log().size(), c.requests) << c.name;
    if (c.sentence.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_TRUE(got->empty()) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.sentence) << c.name;
    }
  }
}

TEST(SpotifyHelpers, RetryAfterTakesWholeSecondsOnly) {
  EXPECT_EQ(retry_after("120"), 120u);
  EXPECT_EQ(retry_after(" 7 "), 7u);
  EXPECT_EQ(retry_after("+5"), 5u);
  for (const auto* bad : {"-1", "1.5", "0x10", "", "+", "123456789012345678901", "Wed, 21 Oct 2015 07:28:00 GMT"}) {
    EXPECT_FALSE(retry_after(bad)) << bad;
  }
}

}  // namespace
}  // namespace pemrik_sync::spotify
