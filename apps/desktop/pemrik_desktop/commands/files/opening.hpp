// Opening drive files from the Drive screen: open an original in its default application
// (a file that can run programs is shown in the file manager instead), show an item in the
// file manager, bring originals to this computer ahead of use, keep an item here always,
// the originals totals of the Storage screen and its originals settings.
#pragma once

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_desktop {

// The payload of "original-progress" and "album-progress": {"path", "progress"} with the
// progress record's keys, like the payload's, in alphabetical order.
std::string progress_payload(std::string_view path, const pemrik_core::cloud_store::Progress& progress);

// Brings the originals at the path to this computer, announcing "original-progress" for its
// shown form; nothing to do for a file read in place from this computer.
std::expected<void, std::string> download_originals(AppHandle& app, const pemrik_core::Drive& drive,
                                                    const pemrik_core::VPath& path);

void add_opening_commands(Bodies& bodies);

}  // namespace pemrik_desktop
