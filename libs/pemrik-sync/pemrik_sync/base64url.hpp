// URL-safe Base64 without padding (RFC 4648 section 5): sign-in states and PKCE verifiers are
// written in it, and the claims of an OpenID ID token are read from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::base64url {

std::string encode(std::string_view bytes);
// The bytes, or nothing when the text holds a character outside the alphabet, "=" padding
// included, or has a length no encoding gives.
std::optional<std::string> decode(std::string_view text);

}  // namespace pemrik_sync::base64url
