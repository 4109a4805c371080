// A quick reader for the plain JSON most messages are: objects of strings of printable ASCII
// without escapes, whole numbers, true, false and null. It gives the value the JSON library's
// parser gives, or nothing for any other line, which the library then parses (and reports on).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace pemrik_mcp::plain_json {

// The value of a line holding one object of the plain kind, between JSON white space.
std::optional<nlohmann::json> parse(std::string_view line);

// A tool call as apps usually send one, of the plain kind: "jsonrpc" "2.0", an id, "method"
// "tools/call" and "params" with the tool's "name" and its "arguments", an object, each given
// once, in any order and beside other members. What the session would take from the message
// the library parses; the tool's name points into the line.
struct ToolCall {
  nlohmann::json id;  // a whole number or a string
  std::string_view tool;
  nlohmann::json arguments;
};

// The call a line holds, between JSON white space; nothing for any other line.
std::optional<ToolCall> tool_call(std::string_view line);

}  // namespace pemrik_mcp::plain_json
