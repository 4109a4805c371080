// Pairing a second computer with a drive whose copy lives in the cloud: the first computer
// leaves the drive's cloud key in the drive's store, sealed with a key derived from a
// one-time code, and the second fetches it with the drive id and the code the user typed.
// The desktop's storage commands create and redeem invitations; sync and the desktop expire them.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_core::pairing {

inline constexpr std::int64_t kLifetimeSeconds = 900;
inline constexpr int kIterations = 600'000;
inline constexpr std::string_view kContextLabel = "pemrik pairing v1";

inline constexpr std::string_view kBadDriveId = "Enter the cloud drive id from the other computer.";
inline constexpr std::string_view kProblem =
    "The pairing code is wrong, expired, or has already been used. Make a new code on the other computer.";

// What the first computer shows: the code in 8 groups of 4 hex digits, and when it stops
// working (seconds since 1970, UTC).
struct Invitation {
  std::string code;
  std::int64_t expires = 0;
};

// The invitation's object name: the pairing prefix and the drive id in lower case.
Result<std::string> name(std::string_view drive_id);
// The associated data the cloud key is sealed under: a fixed label, the object name, the expiry.
std::string context(std::string_view object_name, std::int64_t expires);
// The one sentence for every way redeeming fails.
Error problem();
// PBKDF2-HMAC-SHA256 of the code's 32 hex digits with the salt.
Result<cloud_store::Key> pairing_key(std::string_view code_digits, std::string_view salt);

// Makes a new code and stores the sealed key, replacing any earlier invitation of the drive.
Result<Invitation> create(cloud_store::ObjectStore& store, std::string_view drive_id, const cloud_store::Key& key,
                          std::int64_t now);
// The drive's cloud key, once: a successful redeem removes the invitation.
Result<cloud_store::Key> redeem(cloud_store::ObjectStore& store, std::string_view drive_id, std::string_view code,
                             std::int64_t now);
// Removes the drive's invitation when its time has passed.
Status expire(cloud_store::ObjectStore& store, std::string_view drive_id, std::int64_t now);

// The invitation's reply body for the front end: {"code", "expires"}.
std::string to_json(const Invitation& invitation);

}  // namespace pemrik_core::pairing
