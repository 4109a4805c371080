// The drive's settings, shared and read only, for callers that read them on every request
// (each MCP tool call checks the app's access against them). A text seen before gives the
// value parsed from it then, since parsing depends on the text alone; the file is read again
// unless its identity (device, inode, size, modification time in nanoseconds) is the one it
// had when last read and it had been left alone for a while then. Settings are saved by an
// atomic rename, so a change always shows on the next call.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace pemrik_core::config {

// One reading of the settings file: the parsed value (shared, read only) and the identity
// the file had when it was read.
struct SettingsReading {
  std::shared_ptr<const Config> settings;
  files::Stamp stamp;
};

// The settings file as it is now, with its identity. `seen` is the identity the caller has
// just found the file with, which spares looking at it again.
Result<SettingsReading> read_settings(const std::filesystem::path& file, const files::Stamp* seen = nullptr);

// The settings file's identity now; absent when it is not there or not a regular file.
std::optional<files::Stamp> settings_stamp(const std::filesystem::path& file);

// Whether a file with this identity was left alone long enough for the identity to stand for
// its text: one changed in place within the clock's granularity may change again unseen.
bool settled(const files::Stamp& stamp);

}  // namespace pemrik_core::config
