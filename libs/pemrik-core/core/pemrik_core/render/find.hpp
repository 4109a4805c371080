// The find result as AI apps read it through the MCP server and the Ask agent: one line per
// item, and a note when the result was cut at its limit.
#pragma once

#include "pemrik_core/tools/find.hpp"

#include <string>

namespace pemrik_core::render {

std::string find(const tools::FindResult& result);

}  // namespace pemrik_core::render
