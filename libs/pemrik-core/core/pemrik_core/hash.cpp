/*
 * Computes digests, keyed hashes and text forms of bytes, holding no state between calls. HMAC,
 * PBKDF2 and the constant-time comparison go to OpenSSL, while Base64 and FNV-1a are worked out
 * here. The hex forms wrap the raw ones, and hashing a file by path opens it and passes the
 * descriptor on.
 */
#include "pemrik_core/hash.hpp"

#include "pemrik_core/files.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fcntl.h>

#include <algorithm>

namespace pemrik_core::hash {

std::string sha256(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.bytes();
}

std::string sha256_hex(std::string_view bytes) { return hex(sha256(bytes)); }

Result<std::string> file_sha256(const std::filesystem::path& file) {
  auto fd = files::open(file, O_RDONLY);
  if (!fd) return fail(fd.error());
  return file_sha256(fd->get());
}

Result<std::string> file_sha256(int fd) {
  auto digest = pemrik_embed::fd_sha256(fd);
  if (!digest) return fail(Error::from_errno(digest.error()));
  return std::move(*digest);
}

std::string md5_hex(std::string_view bytes) {
  Md5 digest;
  digest.update(bytes);
  return digest.hex();
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  // Starts with room for OpenSSL's largest digest; HMAC reports the length it wrote, and the
  // resize cuts the string to that.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), reinterpret_cast<unsigned char*>(out.data()), &length);
  out.resize(length);
  return out;
}

bool pbkdf2_sha256(std::string_view secret, std::string_view salt, int rounds, std::span<unsigned char> out) {
  return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), rounds,
                           EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1;
}

std::string base64(std::string_view bytes) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four letters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A group of n bytes yields n + 1 letters, then padding. The single byte "M" (0x4D) makes the
    // group 0x4D0000, whose top two sextets are 19 and 16, so the text is "TQ==".
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kLetters[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

bool same(std::string_view a, std::string_view b) {
  // The sizes must match first, since CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t from) {
  std::uint64_t hash = from;
  for (unsigned char c : bytes) {
    // FNV-1a mixes the byte in before multiplying; the other order gives different hashes. The
    // unsigned product wraps modulo 2^64, as the algorithm requires.
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string fnv1a_hex(std::string_view bytes) { return fmt::format("{:016x}", fnv1a(bytes)); }

}  // namespace pemrik_core::hash
