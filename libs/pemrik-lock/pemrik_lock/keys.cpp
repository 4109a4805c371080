/*
 * Makes the drive's key and brings a typed one to the same grouped form. A key from new_key passes
 * through normalize unchanged, so the two can be compared as passphrases.
 */
#include "pemrik_lock/keys.hpp"

#include <openssl/rand.h>

#include <array>

namespace pemrik_lock {
namespace {

std::string grouped(std::string_view characters) {
  std::string out;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // "ABCDEFGHIJ" gives "ABCD-EFGH-IJ", with no dash at either end.
    if (i > 0 && i % 4 == 0) out.push_back('-');
    out.push_back(characters[i]);
  }
  return out;
}

}  // namespace

Result<std::string> new_key() {
  std::array<unsigned char, 24> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return fail(error::Failed{"couldn't make a key: this computer's random source failed"});
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : bytes) {
    // High half first: 0x0F gives "0F", keeping the leading zero.
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return grouped(hex);
}

std::string normalize(std::string_view typed) {
  std::string kept;
  // "ab12 cd-3" gives "AB12-CD3"; input without letters or digits gives an empty string.
  for (char c : typed) {
    if (c >= 'a' && c <= 'z') kept.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept.push_back(c);
  }
  return grouped(kept);
}

}  // namespace pemrik_lock
