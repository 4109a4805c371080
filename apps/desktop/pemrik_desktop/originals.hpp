// The two originals hooks the program installs first thing in both modes: fetching an
// original that only the cloud copy holds, and freeing space again after one was opened.
// Any drive work that hands over an original (a command, an MCP tool call, the Ask agent)
// goes through them. Freeing space is also run by the originals settings and the cloud pass.
#pragma once

#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace pemrik_desktop {

// Brings one original back from the drive's cloud copy (nothing to do while the drive lives
// on this computer). Failures are the core error's `Import` kind with the user's sentence.
pemrik_core::Status fetch_cloud_original(const pemrik_core::Drive& drive, const pemrik_core::VPath& path,
                                         const pemrik_core::cloud_store::ProgressSink& progress);

// Frees space after the original at `path` was handed over: the trim runs on a worker of its
// own, one per drive at a time, so the caller gets the original at once; a trim asked for
// while one runs is run once more after it. The outcome is not waited for.
pemrik_core::Status trim_after_open(const pemrik_core::Drive& drive, const pemrik_core::VPath& path);

// Replaces the least recently opened originals by stand-ins while local use is over the
// limit, never a pinned one nor `spare`; nothing while the drive lives on this computer or
// optimizing is off.
std::expected<void, std::string> trim_originals(const pemrik_core::Drive& drive,
                                                const std::optional<pemrik_core::VPath>& spare);

// Waits until no trim of the drive started by `trim_after_open` runs.
void wait_for_trims(const pemrik_core::Drive& drive);

// Installs both, the fetcher first. The hooks read the cloud keys from `secrets`, by default
// the desktop's keychain.
void install_originals_hooks(std::shared_ptr<const pemrik_secrets::SecretStore> secrets = nullptr);

// Installs the live-source provider over the desktop's secret store and the service
// addresses (the file named by PEMRIK_ENDPOINTS overlaid, else the production ones), once.
void install_live();

}  // namespace pemrik_desktop
