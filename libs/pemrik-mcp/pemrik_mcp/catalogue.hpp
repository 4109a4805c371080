// The tool catalogue that AI apps see: the tools of the list (tool.hpp) offered to MCP apps,
// with their descriptions, titles and hints and the JSON Schema of each tool's arguments,
// plus the server identity sent in the answer to initialize. The MCP session lists it; the
// HTTP side lists the same tools.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string>
#include <string_view>

namespace pemrik_mcp::catalogue {

// The tool names in the order the router registers them.
std::span<const std::string_view> tool_names();

bool has_tool(std::string_view name);

// The tools/list result ({"tools": [...]}, sorted by name) as compact JSON text; built on
// first use and then reused.
const std::string& tools_list_json();

// One tool's MCP description, or null for a name that is not in the catalogue.
nlohmann::ordered_json tool(std::string_view name);

// The JSON Schema of one tool's arguments (compact, keys sorted); null for an unknown name.
nlohmann::json input_schema(std::string_view name);

// The result of initialize for the protocol version settled with the peer.
nlohmann::ordered_json initialize_result(std::string_view protocol_version);

}  // namespace pemrik_mcp::catalogue
