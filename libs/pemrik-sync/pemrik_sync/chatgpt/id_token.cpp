/*
 * Checks an ID token in two independent steps, neither of which calls the other. check_id_token
 * decodes the middle part and compares its claims with what the caller expects; verify_rs256
 * decodes the header and signature and tries the RSA keys of a key set. Both report the first
 * check that fails. The claims are proven only when both steps have passed for the same token, so
 * a caller must not act on them after the first alone.
 */
#include "pemrik_sync/chatgpt/id_token.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/base64url.hpp"

#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace pemrik_sync::chatgpt {

namespace {

using json = nlohmann::json;

// Bounds the work of one verification, since the modulus comes from a fetched document.
constexpr int kMostKeyBits = 4096;

std::unexpected<Error> unverified(std::string reason) { return fail(error::Unverified{std::move(reason)}); }

// Padding is dropped first, so "YQ==" and "YQ" are decoded alike.
std::optional<std::string> decode_part(std::string_view part) {
  while (part.ends_with('=')) part.remove_suffix(1);
  return base64url::decode(part);
}

// Valid JSON that isn't an object, such as a list, is refused too, so callers can look up names in
// the result directly.
std::optional<json> json_part(std::string_view part) {
  const auto bytes = decode_part(part);
  if (!bytes) return std::nullopt;
  auto value = answer::parse(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// The free function is part of the type, so these pointers carry no extra data, and each early
// return below releases what was made so far.
template <typename T, void (*Free)(T*)> struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Builder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// The bytes are read as an unsigned big-endian number: the common exponent "AQAB" decodes to 01 00
// 01, which is 65537. A missing, non-string or empty member gives null.
Bignum big_number(const json& key, const char* name) {
  const auto found = key.find(name);
  if (found == key.end() || !found->is_string()) return nullptr;
  const auto bytes = decode_part(found->get_ref<const std::string&>());
  if (!bytes || bytes->empty()) return nullptr;
  return Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()), nullptr));
}

// The RSA public key of a JWK's "n" and "e", or nothing.
Key rsa_key(const json& jwk) {
  Bignum n = big_number(jwk, "n");
  Bignum e = big_number(jwk, "e");
  // A modulus of exactly 4096 bits passes and one of 4097 is refused. This comes before a key is
  // built from the numbers.
  if (!n || !e || BN_num_bits(n.get()) > kMostKeyBits || BN_is_zero(e.get())) return nullptr;
  Builder builder(OSSL_PARAM_BLD_new());
  if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return nullptr;
  // The builder refers to n and e until this call, so both must still be alive here.
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* made = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return nullptr;
  // Ownership of the new key passes to the returned pointer.
  return Key(made);
}

// The key context belongs to the digest context and must not be freed separately. It exists only
// after the init call, so the padding is set between init and verify.
bool verifies(EVP_PKEY* key, std::string_view signed_input, std::string_view signature) {
  DigestContext context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* key_context = nullptr;
  if (!context || EVP_DigestVerifyInit(context.get(), &key_context, EVP_sha256(), nullptr, key) <= 0) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PADDING) <= 0) return false;
  // OpenSSL answers 1 for a match, 0 for a mismatch and may answer a negative number for other
  // errors, so only 1 counts.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(signed_input.data()), signed_input.size()) == 1;
}

}  // namespace

// The order of the checks decides which reason is told when several fail: a token with both a
// wrong issuer and a past expiry is reported as "issuer".
Result<Claims> check_id_token(std::string_view token, std::string_view issuer, std::string_view audience,
                              std::string_view nonce, std::int64_t now) {
  const auto dot = token.find('.');
  if (dot == std::string_view::npos) return unverified("malformed");
  auto rest = token.substr(dot + 1);
  // Takes the text between the first and second dot, or up to the end when there is no second;
  // verify_rs256 is the one that insists on exactly three parts.
  auto payload = json_part(rest.substr(0, rest.find('.')));
  if (!payload) return unverified("malformed");
  const json& claims = *payload;
  // A claim that is missing or isn't a string never matches, even when the wanted text is empty.
  auto string_is = [&](const char* name, std::string_view want) {
    const auto found = claims.find(name);
    return found != claims.end() && found->is_string() && found->get_ref<const std::string&>() == want;
  };
  if (!string_is("iss", issuer)) return unverified("issuer");
  // The audience may be one string or a list; in a list one matching entry is enough, and entries
  // that aren't strings are passed over.
  bool audience_ok = string_is("aud", audience);
  if (const auto aud = claims.find("aud"); !audience_ok && aud != claims.end() && aud->is_array())
    for (const auto& item : *aud)
      if (item.is_string() && item.get_ref<const std::string&>() == audience) audience_ok = true;
  if (!audience_ok) return unverified("audience");
  const auto exp = claims.find("exp");
  // An integer beyond 64 signed bits reads as unsigned; it is refused like any unreadable expiry.
  if (exp == claims.end() || !exp->is_number_integer() ||
      (exp->is_number_unsigned() && exp->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) ||
      exp->get<std::int64_t>() <= now)
    return unverified("expired");
  if (!string_is("nonce", nonce)) return unverified("nonce");
  // The subject identifies the account in later sign-ins, so an empty one is refused.
  const auto sub = claims.find("sub");
  if (sub == claims.end() || !sub->is_string() || sub->get_ref<const std::string&>().empty())
    return unverified("account");
  Claims out{sub->get<std::string>(), std::nullopt};
  // The e-mail is optional: one that is missing or not a string is left out and doesn't fail the
  // token.
  if (const auto email = claims.find("email"); email != claims.end() && email->is_string())
    out.email = pemrik_core::unicode::lower(email->get_ref<const std::string&>());
  return out;
}

pemrik_sync::Status verify_rs256(std::string_view token, const nlohmann::json& key_set) {
  const auto first = token.find('.');
  // Exactly two dots are required. In "aa.bbb.cc" they stand at 2 and 6, so the signed text is
  // "aa.bbb" and the signature is "cc".
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return unverified("malformed");
  const auto header = json_part(token.substr(0, first));
  if (!header) return unverified("malformed");
  const auto alg = header->find("alg");
  // The algorithm is fixed here and not chosen by the token, so "none" or an HMAC type ends the
  // check before a key is looked at.
  if (alg == header->end() || !alg->is_string() || *alg != "RS256") return unverified("unexpected signature type");
  std::optional<std::string> kid;
  // A "kid" that isn't a string is treated as absent, and then every RSA key of the set is tried.
  if (const auto named = header->find("kid"); named != header->end() && named->is_string()) kid = named->get<std::string>();
  const auto signature = decode_part(token.substr(second + 1));
  if (!signature) return unverified("malformed");
  // The signature covers the encoded text with its dot, not the decoded JSON.
  const std::string_view signed_input = token.substr(0, second);
  const auto keys = key_set.is_object() ? key_set.find("keys") : key_set.end();
  if (!key_set.is_object() || keys == key_set.end() || !keys->is_array()) return unverified("no signing keys");
  for (const auto& jwk : *keys) {
    if (!jwk.is_object()) continue;
    const auto kty = jwk.find("kty");
    if (kty == jwk.end() || !kty->is_string() || *kty != "RSA") continue;
    if (kid) {
      const auto key_id = jwk.find("kid");
      if (key_id == jwk.end() || !key_id->is_string() || *key_id != *kid) continue;
    }
    // A key that can't be built or doesn't match isn't final; the loop goes on to the next one.
    if (Key key = rsa_key(jwk); key && verifies(key.get(), signed_input, *signature)) return {};
  }
  return unverified("the signature doesn't match OpenAI's keys");
}

}  // namespace pemrik_sync::chatgpt
