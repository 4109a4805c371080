/*
 * Pins the exact sentence each sync error gives and the wording of the waits used in such
 * sentences. Each test walks a table of inputs and expected texts in one loop, so a change of
 * wording has to be made in the table too. The errors are plain values built on the spot, with no
 * network, drive or keyring behind them.
 */
#include "pemrik_sync/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace pemrik_sync::error {
namespace {

// Some variants name Google in their own sentence, such as SignIn, SignInExpired, Api and Network;
// their counterparts SignInAt, Expired, Said and Unreachable take the service's name as a member.
// Missing, Service and NoBrowser pass their text through unchanged, so whoever builds them must
// supply a whole sentence.
TEST(SyncError, EveryVariantBuildsItsSentence) {
  struct Case { Error error; std::string text; };
  const std::vector<Case> cases = {
      {NoGoogleApp{}, "Google sign-in isn't set up yet \u2014 add your Google OAuth client (Desktop app) in Settings"},
      {NoSpotifyApp{}, "Spotify sign-in isn't set up yet \u2014 add your Spotify app's Client ID when you connect Spotify"},
      {NoSlackApp{}, "Slack sign-in isn't set up yet \u2014 add your Slack app's Client ID and secret in Settings"},
      {NoTelegramApp{}, "Telegram sign-in isn't set up yet \u2014 add your Telegram app's api_id and api_hash from "
                        "https://my.telegram.org/apps when you connect Telegram"},
      {NotConnected{"google:ann"}, "google:ann isn't connected"},
      {Ambiguous{"ann", "google:ann or github:ann"},
       "ann is connected more than once \u2014 say which one: google:ann or github:ann"},
      {SignIn{"you declined"}, "Google sign-in didn't finish: you declined"},
      {SignInAt{"Spotify", "you declined"}, "Spotify sign-in didn't finish: you declined"},
      {SignInExpired{}, "the Google sign-in has expired or was revoked \u2014 connect the account again"},
      {Expired{"GitHub"}, "the GitHub sign-in has expired or was revoked \u2014 connect the account again"},
      {NotFound{"404 Not Found: gone"}, "Google couldn't find it (404 Not Found: gone)"},
      {Missing{"GitHub has no repo x."}, "GitHub has no repo x."},
      {Api{"400 Bad Request: bad"}, "Google said: 400 Bad Request: bad"},
      {Service{"Whole sentence."}, "Whole sentence."},
      {Gone{"410 Gone: "}, "Google said the saved sync point is too old (410 Gone: )"},
      {Network{"Could not connect"}, "couldn't reach Google: Could not connect"},
      {Unreachable{"Spotify", "timed out"}, "couldn't reach Spotify: timed out"},
      {SlowDown{"Telegram", 30}, "Telegram asked Pemrik to slow down for a minute \u2014 the rest comes in on the next sync"},
      {Keychain{pemrik_secrets::error::Service{"no session bus"}}, "keyring: no session bus"},
      {NoBrowser{"no browser is set up on this computer"}, "no browser is set up on this computer"},
      {ChatGptSignIn{"no refresh token came back"}, "Sign in with ChatGPT didn't finish: no refresh token came back"},
      {Unverified{"nonce"}, "Sign in with ChatGPT didn't finish: the sign-in couldn't be verified (nonce)"},
      {ChatGptSignedOut{}, "sign in with ChatGPT in Settings to use your ChatGPT plan"},
      {ChatGptExpired{}, "the ChatGPT sign-in has expired or was revoked \u2014 sign in with ChatGPT again"},
      {Said{"OpenAI", "401 Unauthorized: invalid_token"}, "OpenAI said: 401 Unauthorized: invalid_token"},
      {AccountsUnreachable{pemrik_core::Error::from_errno(ECONNREFUSED)},
       "couldn't reach Pemrik accounts \u2014 check your connection"},
      // A drive failure shows exactly the core error's text, with no prefix.
      {pemrik_core::Error(pemrik_core::error::UnknownVault{"work"}), "unknown vault \"work\""},
      {Error::from_errno(ENOENT), "No such file or directory (os error 2)"},
  };
  // The comparison is exact, dashes and punctuation included. The debug text is printed on a
  // mismatch to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << c.error.debug();
}

// Up to 90 s the text is "a minute", and 91 s is the first to read "2 minutes". Minutes last up to
// 5400 s, which is 90 minutes; one second more switches to hours. Hours round up: 5401 s is just
// over an hour and a half and reads "2 hours", and 7201 s already reads "3 hours".
TEST(SyncError, SlowDownWaitsAreMinutesUpToNinetyThenHours) {
  struct Case { std::uint64_t seconds; std::string text; };
  const std::vector<Case> cases = {
      {0, "a minute"},     {60, "a minute"},    {90, "a minute"},   {91, "2 minutes"},
      {5400, "90 minutes"}, {5401, "2 hours"}, {7200, "2 hours"}, {7201, "3 hours"},
  };
  for (const auto& c : cases) EXPECT_EQ(wait_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace pemrik_sync::error
