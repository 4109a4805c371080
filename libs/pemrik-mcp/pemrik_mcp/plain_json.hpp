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

}  // namespace pemrik_mcp::plain_json
