// The keys of a drive's cloud copy and the sealing of everything that leaves this computer:
// drive and device ids, the master key and its recovery-key text, the sealing and naming
// sub-keys, and AES-256-GCM sealing with the object name as associated data. The cloud copy,
// the export file and pairing a second computer call these; content fingerprints are the
// SHA-256 of pemrik_core/hash.hpp.
#pragma once

#include "pemrik_core/error.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pemrik_core::cloud_store {

// Raw bytes: objects, sealed blobs and plain content are byte strings of any value.
using Bytes = std::string;

// A 32-byte key (a master key, a sub-key or a pairing key). Its bytes are wiped when the
// value goes away, and it never appears in a message.
struct Key {
  std::array<unsigned char, 32> bytes{};

  Key() = default;
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key();
  bool operator==(const Key&) const = default;
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// A sealed blob is the 12-byte nonce, the ciphertext and the 16-byte tag.
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kSealOverhead = kNonceSize + kTagSize;
// Files are cut into content pieces, and exports into frames, of this size.
inline constexpr std::size_t kPieceSize = 4 * 1024 * 1024;

// The labels of the two sub-keys and the salt they are derived with; fixed for every build.
inline constexpr std::string_view kSealingLabel = "cloud seal";
inline constexpr std::string_view kNamingLabel = "object naming";
inline constexpr std::string_view kKeySalt = "pemrik cloud v1";

inline constexpr std::string_view kNoRandom = "Could not make a secure encryption key.";
inline constexpr std::string_view kNoDerivation = "Could not prepare the encryption key.";
inline constexpr std::string_view kBadKey = "The encryption key is invalid.";
inline constexpr std::string_view kNoEncryption = "Could not encrypt the drive copy.";
inline constexpr std::string_view kDamaged = "The recovery key is wrong or the cloud copy is damaged.";
inline constexpr std::string_view kBadRecoveryKey = "The recovery key must have 64 hex digits.";

// The error of the cloud copy carrying one sentence.
Error problem(std::string_view sentence);

// That many bytes from the system's secure random source.
Result<Bytes> random(std::size_t count);
// 16 random bytes as 32 lowercase hex digits: a new drive id or device id.
Result<std::string> new_drive_id();
// A new random master key.
Result<Key> new_key();

// The master key as eight groups of eight lowercase hex digits joined by "-".
std::string recovery_key(const Key& master);
// Reads a recovery key back, ignoring white space, hyphens and letter case.
Result<Key> parse_recovery_key(std::string_view text);

// HKDF-SHA256 of the master key with the fixed salt and the label as info.
Result<Key> derive_key(const Key& master, std::string_view label);

// AES-256-GCM with a random nonce.
Result<Bytes> seal(const Key& key, std::string_view associated, std::string_view plain);
// The same with the nonce taken from HMAC-SHA256 of the associated data, so one piece sealed
// twice under one name gives the same blob.
Result<Bytes> seal_content(const Key& key, std::string_view associated, std::string_view plain);
// The plain bytes of a sealed blob; any fault of key, name or blob gives the damaged sentence.
Result<Bytes> open(const Key& key, std::string_view associated, std::string_view sealed);

}  // namespace pemrik_core::cloud_store
