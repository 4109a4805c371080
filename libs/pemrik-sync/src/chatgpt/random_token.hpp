// Fresh unguessable tokens for the sign-ins of this library (ChatGPT's, and the sign-in
// states and PKCE verifiers of every browser sign-in): random bytes from the system's
// secure generator, written in URL-safe Base64 without padding.
#pragma once

#include <cstddef>
#include <string>

namespace pemrik_sync::chatgpt {

// `count` random bytes as URL-safe Base64 (32 bytes give 43 characters, 16 give 22).
std::string random_token(std::size_t count);

}  // namespace pemrik_sync::chatgpt
