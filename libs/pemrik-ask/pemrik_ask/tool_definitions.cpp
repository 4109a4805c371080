/*
 * Builds the JSON tool list that goes out with a request from tables fixed at compile time and the
 * change actions' own definitions. For a read tool, the table row gives the name and wording, and
 * its function gives the argument record that pemrik_core turns into a schema for Ask. A
 * hand-written Definition goes through to_json instead, which gives it the same three keys.
 * Nothing is kept between calls: a caller gets a new array it may change.
 */
#include "pemrik_ask/tool_definitions.hpp"

#include "pemrik_core/tools/argument_reader.hpp"
#include "pemrik_core/tools/argument_records.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_ask {
namespace {

// The read tools in the order the model is offered them, with Ask's own wording of each; their
// arguments' fields (and Ask's wording of those) are the drive tools' own, shared with MCP.
struct ReadTool {
  std::string_view name;
  std::string_view description;
  // Called when read_tools runs, so the constexpr table holds just the function's address.
  const pemrik_core::tools::Record& (*arguments)();
};

constexpr ReadTool kReadTools[] = {
    {"find_person",
     R"~(Find photos of one person by their face: from a photo the user attached, a photo in the drive, or a name they saved. Give exactly one of photo, path or name. Put what should be in the photos in like ("in a convocation gown") and the number asked for in limit. Borderline results need the user's confirmation.)~",
     pemrik_core::tools::find_person_arguments},
    {"recall",
     R"~(Recall the messages and passages that best match a question, ranked and dated, with the person's own words preferred. Lists live accounts not searched. Use grep, find and cat to check wording or read more.)~",
     pemrik_core::tools::recall_arguments},
    {"grep",
     R"~(Search the text of every file in the allowed vaults, like ripgrep. Plain text, case-insensitive unless the pattern has a capital letter. Returns matching lines grouped by file, or (output "files" or "count") every matching file and exact totals.)~",
     pemrik_core::tools::grep_arguments},
    {"tally",
     R"~(Count, like sort | uniq -c: how many emails, chat messages, plays or visits there are, grouped and with exact totals over every file. Use it for who-most, how-many, when and how-much questions.)~",
     pemrik_core::tools::tally_arguments},
    {"find",
     R"~(Find files or folders by name (glob), date and headers. With like, finds photos by what's in them, and each photo found shows what it says about itself: when and where it was taken (latitude, longitude), the camera or phone and lens, size, app and caption, when it says so.)~",
     pemrik_core::tools::find_arguments},
    {"cat",
     R"~(Read a file's text with line numbers. PDFs and Office documents return their extracted text. Long files come in windows; pass offset to read on.)~",
     pemrik_core::tools::cat_arguments},
    {"ls", R"~(List a folder.)~", pemrik_core::tools::ls_arguments},
    {"stat", R"~(Details of a file or folder, including email and chat headers.)~", pemrik_core::tools::path_arguments},
};

}  // namespace

namespace schema {

// Turns the argument list into a JSON Schema object. nlohmann's default object sorts its keys, so
// the properties come out by name whatever their order in the span, while required is an array and
// keeps the order given.
nlohmann::json to_json(const Definition& definition) {
  nlohmann::json properties = nlohmann::json::object();
  for (const auto& property : definition.properties) {
    // The extra keys go in first, so type and a non-empty description win over the same keys
    // there. Extra {"minimum":1} with type "integer" gives {"minimum":1,"type":"integer"}. Extra
    // text that isn't JSON throws here.
    nlohmann::json schema = property.extra.empty() ? nlohmann::json::object() : nlohmann::json::parse(property.extra);
    schema["type"] = property.type;
    if (!property.description.empty()) schema["description"] = property.description;
    properties[std::string(property.name)] = std::move(schema);
  }
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // With no required argument the key is left out rather than sent as an empty array.
  if (!definition.required.empty()) {
    nlohmann::json required = nlohmann::json::array();
    for (const auto name : definition.required) required.push_back(name);
    schema["required"] = std::move(required);
  }
  if (definition.closed) schema["additionalProperties"] = false;
  return {{"name", definition.name}, {"description", definition.description}, {"input_schema", std::move(schema)}};
}

}  // namespace schema

nlohmann::json read_tools() {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& tool : kReadTools)
    out.push_back({{"name", tool.name},
                   {"description", tool.description},
                   {"input_schema", pemrik_core::tools::input_schema(tool.arguments(), pemrik_core::tools::Caller::Ask)}});
  return out;
}

// The actions are appended, so the read tools hold the same positions with or without them.
nlohmann::json tool_definitions(bool changes) {
  nlohmann::json out = read_tools();
  if (changes)
    for (auto& definition : actions::definitions()) out.push_back(std::move(definition));
  return out;
}

}  // namespace pemrik_ask
