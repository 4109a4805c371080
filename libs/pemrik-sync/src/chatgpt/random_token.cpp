#include "pemrik_sync/chatgpt/random_token.hpp"

#include "pemrik_sync/base64url.hpp"

#include <openssl/rand.h>

#include <cstdlib>
#include <string>

namespace pemrik_sync::chatgpt {

std::string random_token(std::size_t count) {
  std::string bytes(count, '\0');
  // Without secure random bytes no sign-in may go ahead; OpenSSL fails only when the system
  // has no entropy source at all.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    std::abort();
  }
  return base64url::encode(bytes);
}

}  // namespace pemrik_sync::chatgpt
