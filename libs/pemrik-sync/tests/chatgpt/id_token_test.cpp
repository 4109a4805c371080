/*
 * Signs ID tokens with throwaway RSA keys and checks how two functions judge them: check_id_token
 * looks at the claims, verify_rs256 at the signature against a set of JSON web keys. An RsaKey
 * both signs and publishes its public half, so a test decides whether the key that signed is in
 * the set. Both tests are tables that compare the reason text of the refusal. The time is passed
 * in as a constant, and nothing goes over the network.
 */
#include "pemrik_sync/chatgpt/id_token.hpp"

#include "pemrik_sync/base64url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

namespace pemrik_sync::chatgpt {
namespace {

using json = nlohmann::json;

// A fixed clock makes the edge of expiry exact: exp at kNow + 60 passes, while exp at kNow itself
// is already expired.
constexpr std::int64_t kNow = 1'800'000'000;

// Copies share one EVP_PKEY, which is freed with the last of them.
struct RsaKey {
  std::shared_ptr<EVP_PKEY> key;
  explicit RsaKey(unsigned bits) : key(EVP_RSA_gen(bits), EVP_PKEY_free) {}
  std::string part(const char* name) const {
    // Starting from null makes OpenSSL allocate the number, so it has to be freed here once its
    // bytes are copied out.
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key.get(), name, &value);
    // BN_bn2bin writes big-endian bytes without leading zeros, exactly BN_num_bytes of them. The
    // usual exponent 65537 gives 01 00 01, which encodes as AQAB.
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(value)), '\0');
    BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(value);
    return base64url::encode(bytes);
  }
  json jwk(std::optional<std::string> kid) const {
    json out = {{"kty", "RSA"}, {"n", part(OSSL_PKEY_PARAM_RSA_N)}, {"e", part(OSSL_PKEY_PARAM_RSA_E)}};
    // Without a kid the member is left out altogether rather than set to null.
    if (kid) out["kid"] = *kid;
    return out;
  }
  std::string sign(std::string_view input) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    std::size_t size = 0;
    // With a null buffer this only asks how much room the signature may need. The second call
    // signs and sets the size really used, 256 bytes for a 2048-bit key.
    EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string out(size, '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    out.resize(size);
    return out;
  }
};

std::string token(const json& header, const json& claims, const RsaKey& key) {
  // The signature covers the encoded text with its dot, not the JSON, so the same string is signed
  // and sent.
  const std::string input = base64url::encode(header.dump()) + "." + base64url::encode(claims.dump());
  return input + "." + base64url::encode(key.sign(input));
}

// Claims that pass as they stand. The e-mail has capitals so that the lower-casing in the result
// shows.
json claims() {
  return {{"iss", "https://issuer.test"}, {"aud", "client-1"}, {"exp", kNow + 60}, {"nonce", "n1"},
          {"sub", "user-1"},           {"email", "Ana@Example.COM"}};
}

// The reason a check failed for; empty when it passed.
std::string reason(const Result<Claims>& checked) {
  if (checked) return "";
  const auto* unverified = checked.error().get_if<error::Unverified>();
  // An error of another type gives its debug text, which matches no expected reason and so shows
  // up in the failure message.
  return unverified ? unverified->reason : checked.error().debug();
}
std::optional<std::string> signature_reason(const pemrik_sync::Status& verified) {
  if (verified) return std::nullopt;
  const auto* unverified = verified.error().get_if<error::Unverified>();
  return unverified ? unverified->reason : verified.error().debug();
}

// check_id_token is given no keys, so these cases are about the claims alone.
TEST(IdTokenClaims, Table) {
  const RsaKey key(2048);
  const json header = {{"alg", "RS256"}};
  struct Case {
    const char* what;
    json patch;
    std::string reason;  // empty: passes
  };
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer; it has to count as
  // expired, not as a date far ahead.
  const std::vector<Case> cases = {
      {"plain", json::object(), ""},
      {"aud as an array", {{"aud", {"other", "client-1"}}}, ""},
      {"aud array without it", {{"aud", {"other", 7}}}, "audience"},
      {"aud wrong", {{"aud", "client-2"}}, "audience"},
      {"iss wrong", {{"iss", "https://elsewhere.test"}}, "issuer"},
      {"exp equal to now", {{"exp", kNow}}, "expired"},
      {"exp beyond 64 bits", {{"exp", 18446744073709551615ull}}, "expired"},
      {"exp a string", {{"exp", "2099"}}, "expired"},
      {"nonce wrong", {{"nonce", "n2"}}, "nonce"},
      {"sub empty", {{"sub", ""}}, "account"},
  };
  for (const auto& c : cases) {
    json body = claims();
    // The patch replaces a claim whole, arrays included. The body starts afresh for each case, so
    // changes don't add up.
    body.merge_patch(c.patch);
    const auto checked = check_id_token(token(header, body, key), "https://issuer.test", "client-1", "n1", kNow);
    if (c.reason.empty()) {
      ASSERT_TRUE(checked) << c.what << ": " << checked.error().debug();
      EXPECT_EQ(*checked, (Claims{"user-1", "ana@example.com"}));
    } else {
      EXPECT_EQ(reason(checked), c.reason) << c.what;
    }
  }
  json no_email = claims();
  // An e-mail that isn't a string doesn't fail the check, it is just dropped.
  no_email["email"] = 5;
  EXPECT_EQ(check_id_token(token(header, no_email, key), "https://issuer.test", "client-1", "n1", kNow)->email,
            std::nullopt);
  for (const auto* bad : {"", "nodots", "a.!!!.c", "a." /* empty payload */})
    EXPECT_EQ(reason(check_id_token(bad, "https://issuer.test", "client-1", "n1", kNow)), "malformed") << bad;
}

TEST(IdTokenSignature, Table) {
  const RsaKey key(2048), other(2048), huge(4100);
  ASSERT_GT(EVP_PKEY_get_bits(huge.key.get()), 4096);
  const json signed_claims = claims();
  const std::string with_kid = token({{"alg", "RS256"}, {"kid", "k2"}}, signed_claims, key);
  const std::string without_kid = token({{"alg", "RS256"}}, signed_claims, key);
  // It carries the kid the token asks for, so only its type can rule it out.
  const json ec = {{"kty", "EC"}, {"crv", "P-256"}, {"x", "AA"}, {"y", "AA"}, {"kid", "k2"}};
  struct Case {
    const char* what;
    std::string token;
    json keys;
    std::optional<std::string> reason;
  };
  // In the second case the key that signed is in the set, but under k1: the kid must be obeyed,
  // not used as a hint. The malformed tokens come with an empty key set, so their shape is judged
  // before the keys are.
  const std::vector<Case> cases = {
      {"the key of its kid, after another kid", with_kid, {{"keys", {other.jwk("k1"), key.jwk("k2")}}}, std::nullopt},
      {"kid names a key that doesn't sign", with_kid, {{"keys", {key.jwk("k1"), other.jwk("k2")}}},
       "the signature doesn't match OpenAI's keys"},
      {"no kid tries every key", without_kid, {{"keys", {other.jwk("k1"), key.jwk(std::nullopt)}}}, std::nullopt},
      {"kty EC is skipped", with_kid, {{"keys", {ec}}}, "the signature doesn't match OpenAI's keys"},
      {"a key over 4096 bits is skipped", token({{"alg", "RS256"}}, signed_claims, huge), {{"keys", {huge.jwk("k")}}},
       "the signature doesn't match OpenAI's keys"},
      {"alg HS256", token({{"alg", "HS256"}}, signed_claims, key), {{"keys", {key.jwk(std::nullopt)}}},
       "unexpected signature type"},
      {"alg none", base64url::encode(R"({"alg":"none"})") + "." + base64url::encode(signed_claims.dump()) + ".",
       {{"keys", {key.jwk(std::nullopt)}}}, "unexpected signature type"},
      {"keys not an array", without_kid, {{"keys", key.jwk(std::nullopt)}}, "no signing keys"},
      {"two parts", "a.b", {{"keys", json::array()}}, "malformed"},
      {"four parts", without_kid + ".x", {{"keys", json::array()}}, "malformed"},
      {"header not JSON", base64url::encode("nope") + ".e30.AA", {{"keys", json::array()}}, "malformed"},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_reason(verify_rs256(c.token, c.keys)), c.reason) << c.what;
  // A changed payload no longer verifies.
  std::string tampered = without_kid;
  const auto dot = tampered.find('.');
  // Only the part between the two dots changes; header and signature stay as signed.
  tampered.replace(dot + 1, tampered.find('.', dot + 1) - dot - 1, base64url::encode(R"({"sub":"mallory"})"));
  EXPECT_EQ(signature_reason(verify_rs256(tampered, {{"keys", {key.jwk(std::nullopt)}}})),
            "the signature doesn't match OpenAI's keys");
}

}  // namespace
}  // namespace pemrik_sync::chatgpt
