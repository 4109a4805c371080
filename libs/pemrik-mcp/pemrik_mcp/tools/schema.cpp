/*
 * Builds small JSON Schema fragments and joins them into the object schema that describes a tool's
 * arguments. The property helpers pass a type and, where there is one, a default through
 * described, which adds the text; object_schema then wraps the finished properties. Nothing here
 * keeps state, and fragments are passed and returned by value, so they can be nested or altered
 * freely.
 */
#include "pemrik_mcp/tools/schema.hpp"

namespace pemrik_mcp::tools::schema {

using nlohmann::json;

json described(json schema, std::string_view description) {
  schema["description"] = description;
  return schema;
}
json required_string(std::string_view description) { return described({{"type", "string"}}, description); }
// Type and default both allow null, so leaving the argument out and sending null are equally
// valid.
json optional_string(std::string_view description) {
  return described({{"type", {"string", "null"}}, {"default", nullptr}}, description);
}
json flag(std::string_view description) { return described({{"type", "boolean"}, {"default", false}}, description); }
json optional_bool(std::string_view description) {
  return described({{"type", {"boolean", "null"}}, {"default", nullptr}}, description);
}
json optional_count(std::string_view description) {
  return described({{"type", {"integer", "null"}}, {"format", "uint"}, {"minimum", 0}, {"default", nullptr}},
                   description);
}
json optional_number(std::string_view description) {
  return described({{"type", {"number", "null"}}, {"format", "double"}, {"default", nullptr}}, description);
}
json optional_headers(std::string_view description) {
  return described({{"type", {"object", "null"}}, {"additionalProperties", {{"type", "string"}}}, {"default", nullptr}},
                   description);
}
json optional_words(std::string_view description) {
  return described({{"type", {"array", "null"}}, {"items", {{"type", "string"}}}, {"default", nullptr}}, description);
}
// Takes out only the default: the type still admits null. A schema without a default comes back
// unchanged.
json without_default(json schema) {
  schema.erase("default");
  return schema;
}

json object_schema(json properties, std::vector<std::string> required) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // An empty list is left out rather than written as [].
  if (!required.empty()) schema["required"] = required;
  return schema;
}

}  // namespace pemrik_mcp::tools::schema
