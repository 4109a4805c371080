// App keys: how an AI app proves over HTTP which app it is. The desktop makes a key for the
// drive's owner and stores only its fingerprint in the app's settings entry; the web server
// turns a presented key back into the app's id against the settings as they are now.
#pragma once

#include "pemrik_core/config/cache.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::http {

// "pmk_" and 64 lowercase hexadecimal digits of 32 secure random bytes.
std::string new_key();

// The SHA-256 of the key with surrounding white space removed, as 64 lowercase hex digits.
std::string fingerprint(std::string_view key);

// The id of the first AI app whose stored fingerprint is the key's, or nothing (a key of
// the wrong form, settings that cannot be read, or no such app).
std::optional<std::string> client_for_key(const std::filesystem::path& root, std::string_view key);
// An app whose key was checked: its id and the reading of the settings the check was made
// against, which the request's call goes on with.
struct KeyedApp {
  std::string client;
  pemrik_core::config::SettingsReading settings;
};
// The same against the drive's settings file itself, for the check on every request: the
// file's identity is looked at each time (or given as `seen`, just found by the caller), and
// its parse reused while it is unchanged.
std::optional<KeyedApp> app_for_key_in(const std::filesystem::path& settings_file, std::string_view key,
                                       const pemrik_core::files::Stamp* seen = nullptr);

// Lowercase hex digits of `bytes` secure random bytes.
std::string random_hex(std::size_t bytes);

// The text without leading and trailing white space (ASCII and Unicode spaces).
std::string_view trim_space(std::string_view text);

}  // namespace pemrik_mcp::http
