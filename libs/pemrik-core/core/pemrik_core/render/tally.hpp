// The count report: the text an AI app reads after counting and grouping — the totals line,
// a right-aligned table of the groups, and notes on what was left out or not counted in full.
// The MCP server's and the Ask agent's "tally" tools call it.
#pragma once

#include "pemrik_core/tally/tally.hpp"

#include <string>

namespace pemrik_core::render {

std::string tally(const tally::TallyResult& result);

}  // namespace pemrik_core::render
