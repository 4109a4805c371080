/*
 * Checks the helpers that turn the provider's replies into values or readable errors, and the
 * encoding they rest on. Most tests are tables of an input and its exact result, so a change of
 * wording or of a cut shows up at once. The base64url tests come last, but the ID token and PKCE
 * tests already depend on that encoder leaving out padding.
 */
#include "pemrik_sync/oauth/reply.hpp"

#include "pemrik_sync/base64url.hpp"
#include "pemrik_sync/chatgpt/random_token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

namespace pemrik_sync::oauth {
namespace {

TEST(ErrorText, ShowsTheProvidersOwnWordsAfterTheStatus) {
  const std::string page = "<html>" + std::string(400, 'a') + "\u00e9</html>";
  struct Case { std::uint16_t status; std::string body; std::string text; };
  // A string in "error" is shown with its description, and an object gives only its message. An
  // "error" of another type adds nothing after the status. Without "error", a top-level "message"
  // is used if it is a string, and otherwise the body is shown as it came. A status without a
  // known phrase, such as 599, stands alone.
  const std::vector<Case> cases = {
      {400, "", "400 Bad Request: "},
      {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       "400 Bad Request: invalid_grant Token has been expired or revoked."},
      {401, R"({"error":"invalid_client"})", "401 Unauthorized: invalid_client"},
      {403, R"({"error":{"code":403,"message":"Rate Limit Exceeded"}})", "403 Forbidden: Rate Limit Exceeded"},
      {403, R"({"error":{"code":403}})", "403 Forbidden: "},
      {500, R"({"error":7})", "500 Internal Server Error: "},
      {404, R"({"message":"Not Found","documentation_url":"x"})", "404 Not Found: Not Found"},
      {404, R"({"message":3})", R"(404 Not Found: {"message":3})"},
      {502, "[1,2]", "502 Bad Gateway: [1,2]"},
      {599, "odd", "599: odd"},
      // A long page: 300 characters in all, never cutting a character.
      {503, std::string(279, 'x') + "\u00e9\u00e9\u00e9", "503 Service Unavailable: " + std::string(275, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.status, c.body), c.text) << c.body;
  // The heading takes 27 characters, which leaves 273 of the 300 for the body.
  const std::string long_text = error_text(500, std::string(276, 'x') + "\u00e9\u00e9");
  EXPECT_EQ(long_text, "500 Internal Server Error: " + std::string(273, 'x'));
  // size() counts bytes, which equals characters here because the two-byte character lies far
  // beyond the cut.
  EXPECT_EQ(error_text(500, page).size(), 300u);
}

// Only the middle part matters to the reader under test. The last part is a fixed word, and the
// email is read all the same.
std::string id_token(std::string claims) { return "eyJhbGciOiJSUzI1NiJ9." + base64url::encode(claims) + ".sig"; }

TEST(EmailFromIdToken, ReadsTheClaimInLowerCase) {
  struct Case { std::string token; std::optional<std::string> email; };
  const std::vector<Case> cases = {
      {id_token(R"({"email":"Ann.Smith@Example.COM","sub":"1"})"), "ann.smith@example.com"},
      {"header." + base64url::encode(R"({"email":"a@b.c"})"), "a@b.c"},  // no signature part
      {"h." + base64url::encode(R"({"email":"ab@c.de"})") + "==.s", "ab@c.de"},
      {"no-dot-at-all", std::nullopt},
      {"h.%%%.s", std::nullopt},
      {"h." + base64url::encode("not json") + ".s", std::nullopt},
      {id_token(R"({"email":5})"), std::nullopt},
      {id_token(R"({"sub":"1"})"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(email_from_id_token(c.token), c.email) << c.token;
  // "=" padding left on the payload is dropped before decoding.
  const std::string padded = base64url::encode(R"({"email":"x@y.z"})");
  // The payload is 17 bytes, which padded base64 would end with one "=". The decoder refuses "=",
  // so email_from_id_token has to strip it first.
  EXPECT_EQ(email_from_id_token("h." + padded + "=.s"), "x@y.z");
}

// The decoder's words as a whole sentence, to read them back.
Error as_said(std::string why) { return error::Service{std::move(why)}; }

// The second argument turns the decoder's reason into the caller's own error. as_said passes it on
// unchanged, so the messages can be compared word for word.
TEST(TokenResponse, ReadsTokenRepliesAndNamesWhatIsMissing) {
  auto full = read_token_response(
      R"({"access_token":"at","expires_in":3599,"refresh_token":"rt","scope":"a b","id_token":"i","token_type":"Bearer"})",
      as_said);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->access_token, "at");
  EXPECT_EQ(full->expires_in, 3599u);
  EXPECT_EQ(full->refresh_token, "rt");
  EXPECT_EQ(full->scope, "a b");
  auto bare = read_token_response(R"({"access_token":"at"})", as_said);
  ASSERT_TRUE(bare);
  // Only access_token is required. An absent optional field stays empty instead of becoming zero
  // or an empty string.
  EXPECT_FALSE(bare->refresh_token);
  EXPECT_FALSE(bare->expires_in);
  struct Case { std::string body; std::string message; };
  const std::vector<Case> cases = {
      {R"({"refresh_token":"rt"})", "missing field `access_token`"},
      {"[]", "invalid type: sequence, expected struct TokenResponse"},
      {R"({"access_token":1})", "invalid type: integer `1`, expected a string"},
      {R"({"access_token":"a","expires_in":-5})", "invalid type: integer `-5`, expected u64"},
      {R"({"access_token":"a","scope":false})", "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = read_token_response(c.body, as_said);
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().message(), c.message);
  }
  // Text that isn't JSON must be refused too, but its wording is left open.
  EXPECT_FALSE(read_token_response("<html>", as_said));
}

TEST(Pkce, VerifierAndChallengeAreTheS256PairOfRfc7636) {
  EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const Pkce pair = pkce();
  // 43 characters are what 32 bytes make in base64url without padding, and the 22 below are what
  // 16 bytes make.
  EXPECT_EQ(pair.verifier.size(), 43u);
  EXPECT_EQ(pair.challenge, challenge_of(pair.verifier));
  EXPECT_EQ(chatgpt::random_token(16).size(), 22u);
  std::set<std::string> seen;
  // A repeat among 100 tokens of 16 random bytes is so unlikely that it would mean the source
  // isn't random.
  for (int i = 0; i < 100; ++i) seen.insert(chatgpt::random_token(16));
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Base64Url, EncodesWithoutPaddingAndRefusesOtherAlphabets) {
  // These two bytes split into the six-bit values 62, 63 and 60, so they reach both characters in
  // which this alphabet differs from plain base64.
  EXPECT_EQ(base64url::encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url::decode("-_8"), "\xfb\xff");
  EXPECT_EQ(base64url::decode(""), "");
  EXPECT_FALSE(base64url::decode("+/8"));
  EXPECT_FALSE(base64url::decode("YQ=="));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64url::decode("Y"));
}

TEST(Base64Url, DecodesEveryLengthAndRefusesABadCharacterAnywhere) {
  std::string bytes;
  for (int i = 0; i < 70; ++i) {
    // Checked before a byte is added, so the lengths run from 0 to 69 and cover every remainder
    // modulo 3.
    EXPECT_EQ(base64url::decode(base64url::encode(bytes)), bytes) << i;
    bytes += static_cast<char>((i * 97 + 13) & 0xFF);
  }
  const std::string text = base64url::encode(bytes);
  for (std::size_t at = 0; at < text.size(); ++at) {
    // '\x80' is negative where char is signed, so a decoder that looks characters up in a table
    // must convert to unsigned first.
    for (const char bad : {'=', '+', '/', '.', '\0', '\x80'}) {
      std::string broken = text;
      broken[at] = bad;
      EXPECT_FALSE(base64url::decode(broken)) << at;
    }
  }
  // Bits an encoder leaves zero after the last whole byte.
  const std::pair<std::string_view, bool> tails[] = {{"YQ", true}, {"YR", false}, {"YWI", true}, {"YWJ", false}, {"QUFB", true}};
  // "Q" is 16, whose low four bits are zero, and "R" is 17, which leaves a stray bit. Refusing it
  // keeps one spelling for each byte string.
  for (const auto& [tail, good] : tails) EXPECT_EQ(base64url::decode(tail).has_value(), good) << tail;
}

}  // namespace
}  // namespace pemrik_sync::oauth
