/*
 * Carries a 32-byte key through its whole use: made at random, written out and read back as text,
 * split by label into sub-keys, and used to seal and open byte strings through OpenSSL. The two
 * sealing calls differ in where their nonce comes from and share one routine that lays out the
 * blob, which open takes apart again. The associated text is not stored in the blob, so opening
 * needs the very bytes that sealing was given. No state is kept between calls.
 */
#include "pemrik_core/cloud_store/keys.hpp"

#include "pemrik_core/hash.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace pemrik_core::cloud_store {

namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* data_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Bytes of a multi-byte character fall outside all three ranges and give -1, as any other
// non-digit does.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The nonce must point at 12 readable bytes and must not serve two different plain texts under one
// key, which would break GCM. 100 plain bytes give a 128-byte blob: nonce at 0, ciphertext at 12,
// tag at 112.
Result<Bytes> seal_with_nonce(const Key& key, std::string_view associated, std::string_view plain,
                              const unsigned char* nonce) {
  Cipher context(EVP_CIPHER_CTX_new());
  // The cipher comes first without a key, because the nonce length has to be settled before the
  // nonce is read in the second init.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1)
    return fail(problem(kBadKey));
  Bytes out(kNonceSize + plain.size() + kTagSize, '\0');
  std::copy(nonce, nonce + kNonceSize, out.begin());
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonceSize;
  int length = 0;
  // A null output pointer tells OpenSSL that these bytes are only authenticated, not encrypted;
  // they have to go in before the plain text.
  if (!associated.empty() &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, data_of(associated), static_cast<int>(associated.size())) != 1)
    return fail(problem(kNoEncryption));
  if (!plain.empty() &&
      EVP_EncryptUpdate(context.get(), cipher, &length, data_of(plain), static_cast<int>(plain.size())) != 1)
    return fail(problem(kNoEncryption));
  // The tag exists only after the final step, which itself adds no bytes in GCM.
  if (EVP_EncryptFinal_ex(context.get(), cipher + plain.size(), &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) != 1)
    return fail(problem(kNoEncryption));
  return out;
}

}  // namespace

// An ordinary memset of dying storage may be optimised away; OPENSSL_cleanse is not. Each copy of
// a key wipes its own array.
Key::~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

Error problem(std::string_view sentence) { return error::Import{std::string(sentence)}; }

Result<Bytes> random(std::size_t count) {
  Bytes out(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    return fail(problem(kNoRandom));
  return out;
}

Result<std::string> new_drive_id() {
  auto bytes = random(16);
  if (!bytes) return fail(bytes.error());
  return hash::hex(*bytes);
}

Result<Key> new_key() {
  Key key;
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return fail(problem(kNoRandom));
  return key;
}

std::string recovery_key(const Key& master) {
  const std::string digits = hash::hex(master.view());
  std::string text;
  // The 64 digits become 71 characters, with seven hyphens between the eight groups.
  for (std::size_t i = 0; i < digits.size(); i += 8) {
    if (i > 0) text += '-';
    text += digits.substr(i, 8);
  }
  return text;
}

// Walks the text by character rather than by byte, so that Unicode spaces such as a no-break
// space, picked up when pasting, are skipped too.
Result<Key> parse_recovery_key(std::string_view text) {
  std::string digits;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the character and makes c negative for an invalid sequence, hence the
    // test of c before the white space lookup.
    U8_NEXT(bytes, i, length, c);
    if (c == '-' || (c >= 0 && u_isUWhiteSpace(c))) continue;
    // Anything else, an invalid sequence included, counts as a character of the key.
    digits.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    // More than 64 bytes can no longer be a key, so the rest of a long text is not read; the
    // length check below then refuses it.
    if (digits.size() > 64) break;
  }
  if (digits.size() != 64) return fail(problem(kBadRecoveryKey));
  Key key;
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return fail(problem(kBadRecoveryKey));
    // The pair "af" gives 10 * 16 + 15 = 175.
    key.bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

Result<Key> derive_key(const Key& master, std::string_view label) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  Key out;
  std::size_t length = out.bytes.size();
  // The chain stops at the first failing step, and the context is freed below either way. Going
  // in, length is the room in out; coming back, it is the number of bytes written, which must
  // still be 32.
  const bool ok = context != nullptr && EVP_PKEY_derive_init(context) == 1 &&
                  EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256()) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(context, data_of(kKeySalt), static_cast<int>(kKeySalt.size())) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_key(context, master.bytes.data(), static_cast<int>(master.bytes.size())) == 1 &&
                  EVP_PKEY_CTX_add1_hkdf_info(context, data_of(label), static_cast<int>(label.size())) == 1 &&
                  EVP_PKEY_derive(context, out.bytes.data(), &length) == 1 && length == out.bytes.size();
  EVP_PKEY_CTX_free(context);
  if (!ok) return fail(problem(kNoDerivation));
  return out;
}

Result<Bytes> seal(const Key& key, std::string_view associated, std::string_view plain) {
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail(problem(kNoRandom));
  return seal_with_nonce(key, associated, plain, nonce);
}

// Only the first 12 bytes of the digest serve as the nonce. As the nonce depends on the key and
// associated alone, associated has to differ whenever plain differs.
Result<Bytes> seal_content(const Key& key, std::string_view associated, std::string_view plain) {
  const std::string digest = hash::hmac_sha256(key.view(), associated);
  return seal_with_nonce(key, associated, plain, data_of(digest));
}

Result<Bytes> open(const Key& key, std::string_view associated, std::string_view sealed) {
  // This also keeps the subtraction below from wrapping. A blob of exactly 28 bytes passes and
  // holds an empty plain text.
  if (sealed.size() < kSealOverhead) return fail(problem(kDamaged));
  const auto* nonce = data_of(sealed);
  const std::string_view cipher = sealed.substr(kNonceSize, sealed.size() - kSealOverhead);
  std::array<unsigned char, kTagSize> tag{};
  std::copy_n(data_of(sealed) + sealed.size() - kTagSize, kTagSize, tag.begin());

  Cipher context(EVP_CIPHER_CTX_new());
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1)
    return fail(problem(kBadKey));
  Bytes plain(cipher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int length = 0;
  bool ok = true;
  if (!associated.empty())
    ok = EVP_DecryptUpdate(context.get(), nullptr, &length, data_of(associated), static_cast<int>(associated.size())) == 1;
  if (ok && !cipher.empty())
    ok = EVP_DecryptUpdate(context.get(), out, &length, data_of(cipher), static_cast<int>(cipher.size())) == 1;
  // The tag is compared in constant time inside the final step.
  ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(context.get(), out + cipher.size(), &length) == 1;
  // Decryption has already written bytes to the buffer before the tag is checked, so unverified
  // output is wiped instead of returned.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(problem(kDamaged));
  }
  return plain;
}

}  // namespace pemrik_core::cloud_store
