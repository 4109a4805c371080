// The folder listing that AI apps read as the answer of the MCP tool "ls" and the Ask
// agent's list tool: one line per row, folders marked with "/", files with size and day.
#pragma once

#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <string>
#include <vector>

namespace pemrik_core::format {

std::string entries(const VPath& folder, const std::vector<walk::Entry>& rows);

}  // namespace pemrik_core::format
