// The read-only access of the built-in ask client ("Ask in Pemrik") over the vaults named
// after `--ask`, for the command-line MCP mode that the Claude Code answer source starts.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"

#include <expected>
#include <string>
#include <vector>

namespace pemrik_desktop {

// The vaults of the settings among the names, and the persona vault whenever the settings
// have it; fails with a sentence when none is left.
std::expected<pemrik_core::access::Access, std::string> ask_access(const pemrik_core::drive::Drive& drive,
                                                                   const std::vector<std::string>& vaults);

}  // namespace pemrik_desktop
