// The list of the tools, in the order the catalogue registers them. A new tool is one line
// here (its declaration and its place in the list) beside its own file in tools/.
#include "pemrik_mcp/tool.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace pemrik_mcp::tools {

const Tool& ls_tool();
const Tool& find_tool();
const Tool& cat_tool();
const Tool& recall_tool();
const Tool& grep_tool();
const Tool& tally_tool();
const Tool& stat_tool();
const Tool& get_original_tool();
const Tool& add_note_tool();
const Tool& add_file_tool();
const Tool& get_permissions_tool();
const Tool& find_person_tool();

std::span<const Tool* const> all() {
  static const auto list = std::to_array<const Tool*>({
      &ls_tool(),
      &find_tool(),
      &cat_tool(),
      &recall_tool(),
      &grep_tool(),
      &tally_tool(),
      &stat_tool(),
      &get_original_tool(),
      &add_note_tool(),
      &add_file_tool(),
      &get_permissions_tool(),
      &find_person_tool(),
  });
  return list;
}

nlohmann::json input_schema(const Tool& tool) {
  if (tool.schema) return tool.schema();
  if (tool.arguments) return pemrik_core::tools::input_schema(tool.arguments(), Caller::Mcp);
  return pemrik_core::tools::input_schema(pemrik_core::tools::Record{}, Caller::Mcp);
}

const Tool* find(std::string_view name) {
  for (const Tool* tool : all())
    if (tool->name == name) return tool;
  return nullptr;
}

}  // namespace pemrik_mcp::tools
