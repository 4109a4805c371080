/*
 * Builds the JSON that describes the tools to MCP apps, taken from the entries of tools::all()
 * that have on_mcp set. Lookups by name go through offered(), so a tool without that flag is
 * answered like an unknown name. tool() embeds the schema from input_schema(), and
 * tools_list_json() gathers the records of tool(). Names, schemas and the list text are kept once
 * built, so a later change to the tools wouldn't show.
 */
#include "pemrik_mcp/catalogue.hpp"

#include "pemrik_mcp/instructions.hpp"
#include "pemrik_mcp/tool.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace pemrik_mcp::catalogue {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The tool of that name that MCP apps are offered, or null.
const tools::Tool* offered(std::string_view name) {
  const tools::Tool* tool = tools::find(name);
  return tool && tool->on_mcp ? tool : nullptr;
}

}  // namespace

std::span<const std::string_view> tool_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const tools::Tool* tool : tools::all())
      if (tool->on_mcp) out.push_back(tool->name);
    return out;
  }();
  return names;
}

bool has_tool(std::string_view name) { return offered(name) != nullptr; }

json input_schema(std::string_view name) {
  static std::mutex lock;
  // std::less<> lets find() take the string_view as it is. Unknown names are never stored, so odd
  // requests can't grow the map.
  static std::map<std::string, json, std::less<>> cache;
  std::lock_guard guard(lock);
  if (auto found = cache.find(name); found != cache.end()) return found->second;
  const tools::Tool* tool = offered(name);
  if (!tool) return nullptr;
  return cache.emplace(std::string(name), tools::input_schema(*tool)).first->second;
}

ordered_json tool(std::string_view name) {
  const tools::Tool* entry = offered(name);
  if (!entry) return nullptr;
  ordered_json annotations = {{"title", entry->title}, {"readOnlyHint", !entry->writes}};
  // MCP takes a missing destructiveHint or openWorldHint as true, so a writing tool has to deny
  // them outright.
  if (entry->writes) {
    annotations["destructiveHint"] = false;
    annotations["idempotentHint"] = false;
    annotations["openWorldHint"] = false;
  }
  ordered_json record = {{"name", entry->name},
                         {"description", entry->description},
                         {"inputSchema", ordered_json::parse(input_schema(name).dump())},
                         {"annotations", std::move(annotations)}};
  if (!entry->file_argument.empty()) record["_meta"] = {{"openai/fileParams", {entry->file_argument}}};
  return record;
}

const std::string& tools_list_json() {
  static const std::string text = [] {
    std::vector<std::string_view> names(tool_names().begin(), tool_names().end());
    // Sorts a copy, so tool_names() keeps its own order.
    std::ranges::sort(names);
    ordered_json listed = ordered_json::array();
    for (auto name : names) listed.push_back(tool(name));
    return ordered_json{{"tools", std::move(listed)}}.dump();
  }();
  return text;
}

ordered_json initialize_result(std::string_view protocol_version) {
  return {{"protocolVersion", protocol_version},
          {"capabilities", {{"tools", ordered_json::object()}}},
          {"serverInfo",
           {{"name", "pemrik"},
            {"title", "Pemrik"},
            {"version", "0.1.0"},
            {"description", "The user's private drive: every connected account as one searchable folder tree."}}},
          {"instructions", instructions()}};
}

}  // namespace pemrik_mcp::catalogue
