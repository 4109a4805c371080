// The instructions text every AI app receives when it connects: how the drive is laid out
// and which tool to reach for. The server identity of the MCP catalogue sends it.
#pragma once

#include <string_view>

namespace pemrik_mcp {

std::string_view instructions();

}  // namespace pemrik_mcp
