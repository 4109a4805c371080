#include "drive_fixture.hpp"

#include "pemrik_mcp/http/api.hpp"

#include <gmock/gmock.h>

namespace pemrik_mcp::http::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

struct Api : ::testing::Test {
  Response call(std::string_view tool, std::string_view body) {
    return api_call(echo_tools(), "/drive", "claude", tool, body, std::string("https://t.example"));
  }
  // json::parse throws on malformed text, which fails the test that called it.
  static json parsed(const Response& response) { return json::parse(response.body); }
};

TEST_F(Api, BodiesAndTheirRefusals) {
  struct Case {
    std::string tool, body;
    unsigned status;
    std::string reply;  // a part of the body
  };
  // Broken JSON is reported before an unknown tool: "nothing" with "{" gives 400, with "{}" 404.
  // An empty or blank body reads as {}, but a form feed isn't JSON white space. get_permissions
  // drops whatever arguments it is sent. A tool's own refusal stays at 200 with ok false, while a
  // protocol error or a crash gives 500. Several text blocks are joined by line breaks.
  for (const auto& c : std::vector<Case>{
           {"get_permissions", "", 200, R"("text":"get_permissions for claude: {} via https://t.example")"},
           {"get_permissions", "[1,2]", 200, R"("text":"get_permissions for claude: {} via)"},
           {"ls", " \n", 200, R"("text":"ls for claude: {} via)"},
           {"ls", "[]", 200, R"("text":"ls for claude: [] via)"},
           {"ls", "\f", 400, R"("error":"send the arguments as a JSON object: )"},
           {"nothing", "{", 400, R"("error":"send the arguments as a JSON object: )"},
           {"nothing", "{}", 404, R"("error":"there's no tool called \"nothing\"; GET /api lists them")"},
           {"LS", "{}", 404, R"(there's no tool called \"LS\")"},
           {"ls/x", "{}", 404, R"(there's no tool called \"ls/x\")"},
           {"cat", "{}", 400, R"("error":"bad arguments: missing field `path`")"},
           {"cat", "3", 400, R"("error":"bad arguments: )"},
           {"find_person", R"({"name":"Ana"})", 200, R"("text":"find_person for claude)"},
           {"cat", R"({"path":"/two"})", 200, R"({"ok":true,"text":"one\ntwo"})"},
           {"stat", R"({"path":"/refused"})", 200, R"({"error":"not allowed","ok":false})"},
           {"stat", R"({"path":"/protocol"})", 500, R"({"error":"failed to deserialize parameters: nope","ok":false})"},
           {"stat", R"({"path":"/crash"})", 500, R"({"error":"tool crashed: boom","ok":false})"},
           {"get_original", R"({"path":"/picture.png"})", 200,
            R"({"images":[{"data":"iVBORw0=","type":"image/png"}],"ok":true,"text":"/picture.png"})"},
       }) {
    auto response = call(c.tool, c.body);
    EXPECT_EQ(response.status, c.status) << c.tool << " " << c.body;
    EXPECT_THAT(response.body, HasSubstr(c.reply)) << c.tool << " " << c.body;
  }
}

// The answer is written as the JSON library writes it, whatever the text holds.
TEST_F(Api, AnswersReadAsTheJsonLibraryWritesThem) {
  // The texts cover control characters, quotes, U+2028 and broken UTF-8. The JSON library's
  // default dump throws on the last, so that case also shows that such text gets an answer, not an
  // exception.
  for (const std::string text : {"plain", "tab\t\"quoted\" back\\slash /\x01\x1f\x7f caf\xc3\xa9 \xe2\x80\xa8", "",
                                 "bad \xff\xc3 UTF-8"})
    for (const bool is_error : {false, true}) {
      const Tools tools = [&](const ToolCall&) -> CallOutcome {
        return ToolResult{{Block{Block::Kind::Text, text, {}}}, is_error};
      };
      const auto expected = is_error ? json{{"ok", false}, {"error", text}} : json{{"ok", true}, {"text", text}};
      // Compares the whole response with one built by the library, so a difference in escaping or
      // key order fails.
      EXPECT_EQ(api_call(tools, "/drive", "claude", "ls", "{}", std::nullopt), reply(200, expected)) << text;
    }
}

TEST_F(Api, ListingHasTheElevenToolsWithArgumentsDescriptionAndName) {
  auto listing = tool_listing();
  // Object keys are written in sorted order, which puts "arguments" first.
  EXPECT_TRUE(listing.body.starts_with(R"({"ok":true,"tools":[{"arguments":{)")) << listing.body.substr(0, 80);
  const auto tools = parsed(listing)["tools"];
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    names.push_back(tool["name"]);
    EXPECT_EQ(tool.size(), 3u);
  }
  // The list is in alphabetical order, so a new tool must be added here in its sorted place.
  EXPECT_EQ(names, (std::vector<std::string>{"add_file", "add_note", "cat", "find", "get_original", "get_permissions", "grep",
                                             "ls", "recall", "stat", "tally"}));
  // Index 2 is "cat" by the order just checked.
  EXPECT_EQ(tools[2]["arguments"]["required"], json::array({"path"}));
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
