// The pieces of the tools' argument schemas, in the forms every tool's arguments use: strings,
// flags, counts and lists that may be left out (null) and the object schema around them.
// Each tool's file builds its schema from these; only tool files include this.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_mcp::tools::schema {

nlohmann::json described(nlohmann::json schema, std::string_view description);
nlohmann::json required_string(std::string_view description);
nlohmann::json optional_string(std::string_view description);
nlohmann::json flag(std::string_view description);
nlohmann::json optional_bool(std::string_view description);
nlohmann::json optional_count(std::string_view description);
nlohmann::json optional_number(std::string_view description);
nlohmann::json optional_headers(std::string_view description);
nlohmann::json optional_words(std::string_view description);
nlohmann::json without_default(nlohmann::json schema);
nlohmann::json object_schema(nlohmann::json properties, std::vector<std::string> required = {});

inline constexpr std::string_view kIncludeArchive = "Also search archived items. Excluded items are never available.";
inline constexpr std::string_view kWhere =
    R"(Only files whose headers contain this text, ignoring case, e.g. {"from": "<name or address>"}.)";

}  // namespace pemrik_mcp::tools::schema
