// The checks of an OpenID ID token from the ChatGPT sign-in: its claims (issuer, audience,
// expiry, nonce, account) and its RS256 signature against the published key set. The sign-in
// runs both before it stores anything; each failure is `error::Unverified` with one short
// reason its sentence names.
#pragma once

#include "pemrik_sync/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::chatgpt {

struct Claims {
  std::string subject;
  // Lower case.
  std::optional<std::string> email;
  bool operator==(const Claims&) const = default;
};

// The claims, or the reason: "malformed", "issuer", "audience", "expired" (exp not after
// `now`, in Unix seconds), "nonce" or "account".
Result<Claims> check_id_token(std::string_view token, std::string_view issuer, std::string_view audience,
                              std::string_view nonce, std::int64_t now);

// Passes when some RSA key of the set (of the token's "kid", when it names one; at most 4096
// bits) verifies the PKCS #1 v1.5 SHA-256 signature, else fails with the reason.
pemrik_sync::Status verify_rs256(std::string_view token, const nlohmann::json& key_set);

}  // namespace pemrik_sync::chatgpt
