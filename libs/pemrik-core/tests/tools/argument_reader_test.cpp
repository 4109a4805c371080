/*
 * Checks that one table of fields serves two callers with different reading rules and different
 * JSON schemas. The same arguments go through read_fields as Mcp, which refuses the whole call at
 * a bad value, and as Ask, which leaves out what doesn't fit and carries on. The read helper turns
 * either outcome into one line of text, so a single table of cases can compare both. The schema
 * test then pins what input_schema derives from the same record for the two callers.
 */
#include "pemrik_core/tools/argument_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::tools {
namespace {

using nlohmann::json;

// The order is part of the tests: slot i belongs to kFields[i], a JSON array is matched by
// position, and slots 5 and 6 are read by number below. Inserting a field means changing those
// too.
constexpr Field kFields[] = {
    {.name = "path", .kind = Kind::String, .text = "A path.", .ask_text = "", .positional_default = false},
    {.name = "archive", .kind = Kind::Flag, .text = "Archive too.", .offer = Offer::Mcp},
    {.name = "regex", .kind = Kind::OptBool, .text = "A regex."},
    {.name = "limit", .kind = Kind::OptCount, .text = "Most.", .ask_text = "At most.", .ask_schema = R"({"minimum":1})"},
    {.name = "km", .kind = Kind::OptNumber, .text = "Km.", .positional_default = false},
    {.name = "where", .kind = Kind::OptHeaders, .text = "Headers."},
    {.name = "all_of", .kind = Kind::OptWords, .text = "Words."},
    {.name = "photo", .kind = Kind::OptString, .ask_text = "A photo.", .offer = Offer::Ask},
};
constexpr Record kRecord{"TestArgs", kFields, true};

// Which fields were read, by name, with their JSON text.
std::string read(const json& value, Caller caller) {
  auto slots = read_fields(value, kRecord, caller);
  if (!slots) return "refused: " + slots.error().message();
  std::string out;
  // An empty slot is a field that was left out, null or dropped. dump() keeps the quotes of
  // strings, so "5" and 5 stay distinct in the expected text.
  for (std::size_t i = 0; i < slots->size(); ++i)
    if ((*slots)[i]) out += fmt::format("{}{}={}", out.empty() ? "" : " ", kFields[i].name, (*slots)[i]->dump());
  return out;
}

TEST(ToolArguments, AskReadsWhatFitsAndRefusesNothing) {
  struct Case { const char* arguments; const char* mcp; const char* ask; };
  // json::parse keeps object keys sorted, so Mcp's refusal names the first bad key by alphabet,
  // not by position in the text or table: with path, regex, limit and km all wrong, km is
  // reported. A wrong value also comes before a missing path. In an array, five values are enough
  // because where and all_of may be left off; eight are too many, as Mcp has seven fields without
  // photo. An empty ask text means nothing was read, not a refusal.
  const Case cases[] = {
      {R"({"path":"/a","limit":3,"photo":"p.jpg"})", "refused: unknown field `photo`, expected one of `path`, "
       "`archive`, `regex`, `limit`, `km`, `where`, `all_of`", "path=\"/a\" limit=3 photo=\"p.jpg\""},
      {R"({"path":"/a","archive":true})", "path=\"/a\" archive=true", "path=\"/a\""},
      {R"({"path":5,"regex":"yes","limit":-1,"km":"2"})", "refused: invalid type: string \"2\", expected f64", ""},
      {R"({"limit":-1,"path":"/a"})", "refused: invalid value: integer `-1`, expected usize", "path=\"/a\""},
      {R"({"regex":null,"limit":2.0})", "refused: invalid type: floating point `2.0`, expected usize", ""},
      {R"({"where":{"from":7},"all_of":["a",1]})", "refused: invalid type: integer `1`, expected a string",
       R"(where={"from":7} all_of=["a",1])"},
      {R"({"where":"from","all_of":"a"})", "refused: invalid type: string \"a\", expected a sequence", ""},
      {R"({"path":"/a","where":{"from":7}})", "refused: invalid type: integer `7`, expected a string", R"(path="/a" where={"from":7})"},
      {R"({})", "refused: missing field `path`", ""},
      {R"(["/a",false,null,4,1.5])", R"(path="/a" archive=false limit=4 km=1.5)", ""},
      {R"(["/a"])", "refused: invalid length 1, expected struct TestArgs with 7 elements", ""},
      {R"(["/a",false,null,4,1.5,null,null,"p.jpg"])", "refused: invalid length 8, expected fewer elements in array", ""},
      {R"("x")", "refused: invalid type: string \"x\", expected struct TestArgs", ""},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.arguments);
    EXPECT_EQ(read(value, Caller::Mcp), c.mcp) << c.arguments;
    EXPECT_EQ(read(value, Caller::Ask), c.ask) << c.arguments;
  }
  // What Ask's reading lets through comes out in the record's forms: texts of headers, the
  // texts of a list.
  const json value = json::parse(R"({"where":{"from":7,"to":"Ana"},"all_of":["a",1,"b"]})");
  auto slots = read_fields(value, kRecord, Caller::Ask);
  ASSERT_TRUE(slots);
  // The slots still hold the raw JSON; these two functions convert it. The header value 7 becomes
  // the text "7", while the number 1 in the word list is dropped.
  EXPECT_EQ(headers((*slots)[5]), (HeaderMap{{"from", "7"}, {"to", "Ana"}}));
  EXPECT_EQ(words((*slots)[6]), (std::vector<std::string>{"a", "b"}));
}

TEST(ToolArguments, EachCallerGetsItsSchemaForm) {
  // Mcp's optional fields accept null and state a null default, except km, whose
  // positional_default is false. photo is absent because it is offered to Ask alone.
  EXPECT_EQ(input_schema(kRecord, Caller::Mcp), json::parse(R"({
    "type": "object", "additionalProperties": false, "required": ["path"],
    "properties": {
      "path": {"type": "string", "description": "A path."},
      "archive": {"type": "boolean", "default": false, "description": "Archive too."},
      "regex": {"type": ["boolean", "null"], "default": null, "description": "A regex."},
      "limit": {"type": ["integer", "null"], "format": "uint", "minimum": 0, "default": null, "description": "Most."},
      "km": {"type": ["number", "null"], "format": "double", "description": "Km."},
      "where": {"type": ["object", "null"], "additionalProperties": {"type": "string"}, "default": null,
                "description": "Headers."},
      "all_of": {"type": ["array", "null"], "items": {"type": "string"}, "default": null, "description": "Words."}}})"));
  // Ask gets plain types with no null and no defaults, and archive is gone. ask_text replaces text
  // where given, so limit says "At most."; an empty one, as for path, removes the description;
  // without one, text is used. ask_schema adds limit's minimum of 1.
  EXPECT_EQ(input_schema(kRecord, Caller::Ask), json::parse(R"({
    "type": "object", "additionalProperties": false, "required": ["path"],
    "properties": {
      "path": {"type": "string"},
      "regex": {"type": "boolean", "description": "A regex."},
      "limit": {"type": "integer", "minimum": 1, "description": "At most."},
      "km": {"type": "number", "description": "Km."},
      "where": {"type": "object", "additionalProperties": {"type": "string"}, "description": "Headers."},
      "all_of": {"type": "array", "items": {"type": "string"}, "description": "Words."},
      "photo": {"type": "string", "description": "A photo."}}})"));
}

}  // namespace
}  // namespace pemrik_core::tools
