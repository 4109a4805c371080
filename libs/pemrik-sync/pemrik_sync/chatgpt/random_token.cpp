#include "pemrik_sync/chatgpt/random_token.hpp"

#include "pemrik_sync/base64url.hpp"

#include <openssl/rand.h>

#include <cstdlib>
#include <string>

namespace pemrik_sync::chatgpt {

namespace {

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // Without secure random bytes no sign-in may go ahead; OpenSSL fails only when the system
  // has no entropy source at all.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    std::abort();
  }
  return bytes;
}

}  // namespace

std::string random_token(std::size_t count) { return base64url::encode(random_bytes(count)); }

std::string new_host_id() {
  std::string bytes = random_bytes(16);
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "urn:uuid:";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace pemrik_sync::chatgpt
