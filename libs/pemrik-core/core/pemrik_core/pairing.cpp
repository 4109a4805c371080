/*
 * Passes a drive's cloud key from one computer to another through a single object in the drive's
 * store. create draws a one-time code and a salt, seals the key under a key derived from both, and
 * stores expiry, salt and sealed bytes as JSON; the code itself stays out of the object. redeem
 * derives the same key from the typed code, opens the seal and removes the object before giving
 * the key out, while expire clears an object whose time is over. Both sides must build the same
 * name, context and derived key, so changing one of these breaks invitations already stored.
 */
#include "pemrik_core/pairing.hpp"

#include "pemrik_core/hash.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace pemrik_core::pairing {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The stored invitation.
struct Wrapped {
  // Seconds on the same clock as the callers' `now`; also part of the sealed context, so a changed
  // value no longer opens.
  std::int64_t expires = 0;
  std::string salt;
  std::string sealed;
};

// Bytes travel as a JSON array of numbers, so [72, 105] reads as "Hi" and [] as empty text; one
// item that is no integer from 0 to 255 refuses the whole array.
std::optional<std::string> byte_array(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::string out;
  for (const auto& item : value) {
    if (!item.is_number_integer()) return std::nullopt;
    const auto number = item.get<std::int64_t>();
    if (number < 0 || number > 255) return std::nullopt;
    out += static_cast<char>(number);
  }
  return out;
}

std::optional<Wrapped> parse_wrapped(std::string_view text) {
  // With exceptions off, broken JSON comes back as a discarded value, which the object test below
  // turns away.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto expires = value.find("expires");
  const auto salt = value.find("salt");
  const auto sealed = value.find("sealed");
  if (expires == value.end() || salt == value.end() || sealed == value.end()) return std::nullopt;
  if (!expires->is_number_integer()) return std::nullopt;
  // A value above the signed range would turn negative in the conversion and read as long expired.
  if (expires->is_number_unsigned() && expires->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  auto salt_bytes = byte_array(*salt);
  auto sealed_bytes = byte_array(*sealed);
  if (!salt_bytes || salt_bytes->size() != 16 || !sealed_bytes) return std::nullopt;
  return Wrapped{expires->get<std::int64_t>(), std::move(*salt_bytes), std::move(*sealed_bytes)};
}

nlohmann::json bytes_json(std::string_view bytes) {
  auto out = nlohmann::json::array();
  // Read as unsigned char so that byte 0xFF becomes 255; as a signed char it would be -1, which
  // byte_array refuses.
  for (unsigned char c : bytes) out.push_back(static_cast<int>(c));
  return out;
}

// The typed code without white space or dashes, in lower case; absent unless 32 hex digits.
std::optional<std::string> normal_code(std::string_view typed) {
  std::string digits;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(typed.data());
  const auto length = static_cast<std::int32_t>(typed.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Steps by whole characters, so white space of several bytes is dropped in one piece; bytes
    // that are not UTF-8 give a negative `c`, are kept, and fail the hex test.
    U8_NEXT(bytes, i, length, c);
    if (c == '-' || (c >= 0 && u_isUWhiteSpace(c))) continue;
    digits.append(typed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    if (digits.size() > 32) return std::nullopt;
  }
  if (digits.size() != 32 || !std::all_of(digits.begin(), digits.end(), is_hex)) return std::nullopt;
  // The derivation works on the text of the digits, where "A" and "a" differ, so this must match
  // the lower-case form create used.
  return lower(digits);
}

}  // namespace

Result<std::string> name(std::string_view drive_id) {
  if (drive_id.size() != 32 || !std::all_of(drive_id.begin(), drive_id.end(), is_hex))
    return fail(cloud_store::problem(kBadDriveId));
  return std::string(cloud_store::kPairingPrefix) + lower(drive_id);
}

std::string context(std::string_view object_name, std::int64_t expires) {
  return std::string(kContextLabel) + "\n" + std::string(object_name) + "\n" + std::to_string(expires);
}

Error problem() { return cloud_store::problem(kProblem); }

// The digits go in as 32 characters of text, not as the 16 bytes they spell.
Result<cloud_store::Key> pairing_key(std::string_view code_digits, std::string_view salt) {
  cloud_store::Key key;
  if (!hash::pbkdf2_sha256(code_digits, salt, kIterations, key.bytes))
    return fail(cloud_store::problem(cloud_store::kNoDerivation));
  return key;
}

Result<Invitation> create(cloud_store::ObjectStore& store, std::string_view drive_id, const cloud_store::Key& key,
                          std::int64_t now) {
  auto object_name = name(drive_id);
  if (!object_name) return fail(object_name.error());
  auto code_bytes = cloud_store::random(16);
  if (!code_bytes) return fail(code_bytes.error());
  const std::string code = hash::hex(*code_bytes);
  // Compared by subtraction, because adding first could overflow.
  if (now > std::numeric_limits<std::int64_t>::max() - kLifetimeSeconds) return fail(problem());
  const std::int64_t expires = now + kLifetimeSeconds;
  auto salt = cloud_store::random(16);
  if (!salt) return fail(salt.error());
  auto wrapping = pairing_key(code, *salt);
  if (!wrapping) return fail(wrapping.error());
  // The expiry has to be settled before this, since the context holds it: made at 1000, it seals
  // 1900.
  auto sealed = cloud_store::seal(*wrapping, context(*object_name, expires), key.view());
  if (!sealed) return fail(sealed.error());

  nlohmann::ordered_json stored;
  stored["expires"] = expires;
  stored["salt"] = bytes_json(*salt);
  stored["sealed"] = bytes_json(*sealed);
  // Stored before the code is given out, so a code the user sees has an invitation behind it.
  if (auto ok = store.put(*object_name, stored.dump()); !ok) return fail(ok.error());

  Invitation invitation;
  // 32 digits in steps of 4 give 8 groups and 7 dashes, 39 characters in all.
  for (std::size_t i = 0; i < code.size(); i += 4) {
    if (i > 0) invitation.code += '-';
    invitation.code += code.substr(i, 4);
  }
  invitation.expires = expires;
  return invitation;
}

Result<cloud_store::Key> redeem(cloud_store::ObjectStore& store, std::string_view drive_id, std::string_view code,
                             std::int64_t now) {
  auto object_name = name(drive_id);
  if (!object_name) return fail(object_name.error());
  auto stored = store.get(*object_name);
  if (!stored) return fail(problem());
  auto wrapped = parse_wrapped(*stored);
  if (!wrapped) return fail(problem());
  // The expiry second itself is already too late, as in expire: made at 1000, a code works up to
  // 1899.
  if (now >= wrapped->expires) {
    if (auto ok = store.remove(*object_name); !ok) return fail(ok.error());
    return fail(problem());
  }
  auto digits = normal_code(code);
  if (!digits) return fail(problem());
  auto wrapping = pairing_key(*digits, wrapped->salt);
  if (!wrapping) return fail(problem());
  // A wrong code ends here with the invitation still in place, so the user can type it again until
  // it expires.
  auto plain = cloud_store::open(*wrapping, context(*object_name, wrapped->expires), wrapped->sealed);
  // key.bytes is filled from the whole of `plain`, so a longer text would run past its end.
  if (!plain || plain->size() != 32) return fail(problem());
  cloud_store::Key key;
  std::copy(plain->begin(), plain->end(), key.bytes.begin());
  std::fill(plain->begin(), plain->end(), '\0');
  // Removal comes before the key is returned: if it fails, the caller gets the error and no key,
  // which keeps the code to one use.
  if (auto ok = store.remove(*object_name); !ok) return fail(ok.error());
  return key;
}

Status expire(cloud_store::ObjectStore& store, std::string_view drive_id, std::int64_t now) {
  auto object_name = name(drive_id);
  if (!object_name) return fail(object_name.error());
  auto stored = store.get(*object_name);
  if (!stored) {
    // No invitation is the usual case and counts as done; other store errors are passed on.
    if (stored.error().is<error::NotFound>()) return {};
    return fail(stored.error());
  }
  auto wrapped = parse_wrapped(*stored);
  if (!wrapped) return fail(problem());
  if (now < wrapped->expires) return {};
  return store.remove(*object_name);
}

std::string to_json(const Invitation& invitation) {
  nlohmann::ordered_json out;
  out["code"] = invitation.code;
  out["expires"] = invitation.expires;
  return out.dump();
}

}  // namespace pemrik_core::pairing
