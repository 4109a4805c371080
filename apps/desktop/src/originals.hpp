// The two originals hooks the program installs first thing in both modes: fetching an
// original that only the cloud copy holds, and freeing space again after one was opened.
// Any drive work that hands over an original (a command, an MCP tool call, the Ask agent)
// goes through them.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/location/manifest.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_desktop {

// Brings one original back from the cloud copy. Cloud copies come with the files and storage
// commands; until then it fails with their sentence, so a stand-in is never handed over as
// if it were the original.
pemrik_core::Status fetch_cloud_original(const pemrik_core::Drive& drive, const pemrik_core::VPath& path,
                                         const pemrik_core::cloud_store::ProgressSink& progress);

// Frees space after an original was opened; nothing to free without a cloud copy.
pemrik_core::Status trim_after_open(const pemrik_core::Drive& drive, const pemrik_core::VPath& path);

// Installs both, the fetcher first.
void install_originals_hooks();

// Installs the live-source provider over the desktop's secret store and the service
// addresses (the file named by PEMRIK_ENDPOINTS overlaid, else the production ones), once.
void install_live();

}  // namespace pemrik_desktop
