// Reading what OAuth token endpoints and APIs answer: the token reply, the account e-mail in
// an OpenID ID token just received, the one-line text of a failed reply that every service
// client and sign-in of this library shows, and the PKCE pair of a browser sign-in.
#pragma once

#include "pemrik_sync/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_sync::oauth {

// The JSON reply of a token endpoint; unknown keys are ignored.
struct TokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
};

// What a caller makes of a reply that isn't a token reply, from the decoder's words.
using Unreadable = Error (*)(std::string why);
// The reply read, or `unreadable` of the decoder's words (a missing `access_token` is named).
Result<TokenResponse> read_token_response(std::string_view body, Unreadable unreadable);

// "{status} {reason}: {detail}", 300 characters in all: the detail is the provider's
// `error` and `error_description`, or its `message`, else the body itself.
std::string error_text(std::uint16_t status, std::string_view body);

// The first `limit` characters of valid UTF-8 text, never cutting one in two.
std::string first_characters(std::string_view text, std::size_t limit);

// The `email` claim of an ID token in lower case. The signature is not checked: it is only
// applied to the token of a reply just received from the token endpoint over TLS.
std::optional<std::string> email_from_id_token(std::string_view id_token);

// A PKCE verifier (32 random bytes) and its S256 challenge, both 43 characters.
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce pkce();
// The S256 challenge of a verifier.
std::string challenge_of(std::string_view verifier);

}  // namespace pemrik_sync::oauth
