// A window of a file's lines as AI apps read it from the MCP tool "cat" and the Ask agent's
// read tool: numbered lines, and a note saying where to read on when lines remain.
#pragma once

#include "pemrik_core/walk/results.hpp"

#include <string>

namespace pemrik_core::render {

std::string cat(const walk::CatResult& result, bool numbered);

}  // namespace pemrik_core::render
