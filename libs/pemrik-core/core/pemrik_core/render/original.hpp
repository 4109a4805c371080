// What the MCP server's get-original tool tells an AI app it handed over: the file's place
// on this computer, its link, type and size.
#pragma once

#include "pemrik_core/tools/original.hpp"

#include <string>

namespace pemrik_core::render {

std::string original(const tools::Original& original);

}  // namespace pemrik_core::render
