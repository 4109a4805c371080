// How much of the drive each vault holds, and within a vault each service folder and for how
// many accounts: the desktop's drive status shows it.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/results.hpp"

#include <vector>

namespace pemrik_core::tools {

// One record per configured vault that is on disk and visible, in settings order.
Result<std::vector<walk::VaultUsage>> usage(const Drive& drive, const Access& access);

}  // namespace pemrik_core::tools
