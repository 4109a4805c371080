// The saved links made live: one mount per link that can be shown, in the order of the
// settings' `link` list. The mounts memo of the drive calls it through the hook that
// `links::install` sets, each time the settings change.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/live/source.hpp"

#include <vector>

namespace pemrik_core::links {

// A folder link whose folder is gone, has become a symbolic link, lies in the drive or in a
// ".pemrik" folder is left out, as is a browser link of an unknown browser or without a
// profile folder. Never fails.
std::vector<live::Mount> mounts(const Drive& drive, const config::Config& settings);

}  // namespace pemrik_core::links
