/*
 * Makes app keys and finds the app a presented key belongs to. Settings hold a key's SHA-256 and
 * not the key, so a lookup trims the presented key, hashes it and compares the result with each
 * app's stored value. Both lookups share app_with_key and differ in how they get the settings:
 * through the opened drive, or straight from the settings file, with the reading handed back to
 * the caller.
 */
#include "pemrik_mcp/http/keys.hpp"

#include "pemrik_core/config/cache.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/hash.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace pemrik_mcp::http {
namespace {

// Length in bytes of a white-space character at the start of the text (0 when none).
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto starts = [&](std::string_view bytes) { return text.starts_with(bytes) ? bytes.size() : 0; };
  // No text starts with both sequences, so the sum is the length of the one that matched, or 0.
  if (auto n = starts("\xc2\x85") + starts("\xc2\xa0")) return n;  // NEL, no-break space
  if (auto n = starts("\xe1\x9a\x80")) return n;                      // ogham space
  // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F, which share their first two bytes.
  if (text.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(text[1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[2]);
    if ((last >= 0x80 && last <= 0x8a) || last == 0xa8 || last == 0xa9 || last == 0xaf) return 3;
  }
  if (auto n = starts("\xe2\x81\x9f") + starts("\xe3\x80\x80")) return n;  // math space, ideographic
  return 0;
}

// Length in bytes of a white-space character at the end of the text (0 when none).
std::size_t trailing_space(std::string_view text) {
  for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
    auto tail = text.substr(text.size() - width);
    // The space must fill the whole tail. For "a b" the tail " b" starts with a space of 1 byte,
    // not 2, so nothing is cut; an em space at the end (e2 80 83) matches at width 3.
    if (leading_space(tail) == width) return width;
  }
  return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  while (auto n = leading_space(text)) text.remove_prefix(n);
  while (auto n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> data(bytes);
  // Any result but 1 throws, so the zero-filled buffer can never go out as a key.
  if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1)
    throw std::runtime_error("the secure random source failed");  // only when the system has none
  return pemrik_core::hash::hex({reinterpret_cast<const char*>(data.data()), data.size()});
}

std::string new_key() { return "pmk_" + random_hex(32); }

std::string fingerprint(std::string_view key) { return pemrik_core::hash::sha256_hex(trim_space(key)); }

namespace {

std::optional<std::string> app_with_key(const pemrik_core::config::Config& settings, std::string_view key) {
  key = trim_space(key);
  if (!key.starts_with("pmk_")) return std::nullopt;
  const std::string wanted = fingerprint(key);
  // Apps without a stored fingerprint are passed over.
  for (const auto& app : settings.client)
    if (app.key_sha256 && *app.key_sha256 == wanted) return app.id;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> client_for_key(const std::filesystem::path& root, std::string_view key) {
  // The cheap check of the prefix comes first, so a value of another form costs no opening of the
  // drive.
  if (!trim_space(key).starts_with("pmk_")) return std::nullopt;
  const auto drive = pemrik_core::Drive::open_reading_settings(root);
  if (!drive) return std::nullopt;
  const auto settings = drive->settings();
  if (!settings) return std::nullopt;
  return app_with_key(**settings, key);
}

std::optional<KeyedApp> app_for_key_in(const std::filesystem::path& settings_file, std::string_view key,
                                       const pemrik_core::files::Stamp* seen) {
  if (!trim_space(key).starts_with("pmk_")) return std::nullopt;
  auto reading = pemrik_core::config::read_settings(settings_file, seen);
  if (!reading) return std::nullopt;
  auto client = app_with_key(*reading->settings, key);
  if (!client) return std::nullopt;
  // The reading moves out with the id, so the caller goes on with the same settings the key was
  // checked against.
  return KeyedApp{std::move(*client), std::move(*reading)};
}

}  // namespace pemrik_mcp::http
