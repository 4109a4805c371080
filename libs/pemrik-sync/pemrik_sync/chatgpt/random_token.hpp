// Fresh unguessable tokens for the sign-ins of this library (ChatGPT's, and the sign-in
// states and PKCE verifiers of every browser sign-in): random bytes from the system's
// secure generator, written in URL-safe Base64 without padding.
#pragma once

#include <cstddef>
#include <string>

namespace pemrik_sync::chatgpt {

// `count` random bytes as URL-safe Base64 (32 bytes give 43 characters, 16 give 22).
std::string random_token(std::size_t count);

// A new agent host id, "urn:uuid:" and a random version-4 UUID in lower case: what names this
// computer to ChatGPT across sign-ins.
std::string new_host_id();

}  // namespace pemrik_sync::chatgpt
