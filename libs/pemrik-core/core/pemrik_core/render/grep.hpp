// The text an AI app reads after a text search: matching lines grouped by file, a file list,
// or totals, with the summary line. The MCP server's and the Ask agent's grep tools call it.
#pragma once

#include "pemrik_core/search/search.hpp"

#include <string>

namespace pemrik_core::render {

std::string grep(const search::GrepResult& result);

}  // namespace pemrik_core::render
