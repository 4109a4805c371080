// Digests and their text forms for the whole program: SHA-256 of bytes, fed in pieces or of a
// file, HMAC-SHA-256 and PBKDF2 for the cloud copy's keys and request signing, MD5 where a
// format or service names content by it, hex and Base64, the comparison of secrets in
// constant time, and the FNV-1a that names imported things. The running digests come from
// pemrik_embed/digest.hpp, the one implementation below every library; no OpenSSL header
// passes through here.
#pragma once

#include "pemrik_core/error.hpp"

#include "pemrik_embed/digest.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_core::hash {

// Digests fed in pieces: `update` with each piece, then `hex()` or `bytes()` once.
using pemrik_embed::Md5;
using pemrik_embed::Sha256;
// Lowercase hex, two digits a byte.
using pemrik_embed::hex;

// The 32 raw bytes of the SHA-256 of the bytes.
std::string sha256(std::string_view bytes);
// The same as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);
// The lowercase-hex SHA-256 of a file, read in pieces.
Result<std::string> file_sha256(const std::filesystem::path& file);
// The same of an open file, from where it stands.
Result<std::string> file_sha256(int fd);

// The MD5 of the bytes as 32 lowercase hex digits.
std::string md5_hex(std::string_view bytes);

// The 32 raw bytes of the HMAC-SHA-256 of the message under the key.
std::string hmac_sha256(std::string_view key, std::string_view message);
// PBKDF2-HMAC-SHA-256 of the secret with the salt and that many rounds, filling `out`;
// false when the derivation could not be made.
bool pbkdf2_sha256(std::string_view secret, std::string_view salt, int rounds, std::span<unsigned char> out);

// Standard Base64 with "=" padding, without line breaks.
std::string base64(std::string_view bytes);

// Whether two secrets or their digests are equal, in a time that does not depend on where
// they differ (only on their lengths).
bool same(std::string_view a, std::string_view b);

// 64-bit FNV-1a of the bytes, and as 16 lower-case hexadecimal digits; `from` continues the
// hash of the bytes before these.
inline constexpr std::uint64_t kFnv1aStart = 0xcbf29ce484222325ull;
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t from = kFnv1aStart);
std::string fnv1a_hex(std::string_view bytes);

}  // namespace pemrik_core::hash
