#include "pemrik_mcp/plain_json.hpp"

#include <gtest/gtest.h>

namespace pemrik_mcp::plain_json {
namespace {

using nlohmann::json;

// What the quick reader takes is what the JSON library makes of it, down to the kind of each
// number; everything else it leaves to the library.
TEST(PlainJson, ReadsWhatTheLibraryReadsOrLeavesItToIt) {
  const char* const taken[] = {
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/a b"}}})",
      R"( { "id" : -12 , "x" : { } , "y":{"z":{"w":null}} , "t":true,"f":false }  )",
      "{\"a\":\t0,\r\n\"b\":-0,\"c\":123456789012345678}",
      R"({"k":1,"k":"last wins"})",
      R"({})",
  };
  for (const char* line : taken) {
    auto quick = parse(line);
    ASSERT_TRUE(quick) << line;
    EXPECT_EQ(*quick, json::parse(line)) << line;
    EXPECT_EQ(quick->dump(), json::parse(line).dump()) << line;  // the same kinds of numbers
  }
  const char* const left[] = {
      R"({"a":"line\nbreak"})",           // an escape
      "{\"a\":\"caf\xC3\xA9\"}",          // beyond ASCII
      "{\"a\":\"tab\there\"}",            // a control character
      R"({"a":[1,2]})",                   // an array
      R"({"a":1.5})", R"({"a":1e3})",     // not whole numbers
      R"({"a":01})", R"({"a":-})",        // not numbers
      R"({"a":1234567890123456789})",     // maybe too big
      R"({"a":tru})", R"({"a":1}x)", R"({"a":1)", R"({"a" 1})", R"({"a":1,})", R"({a:1})",
      R"([{"a":1}])", R"("text")", "", "   ",
      R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{}}}}}}}}})",  // deeper than the reader goes
      "\xEF\xBB\xBF{}",                   // a byte order mark
  };
  for (const char* line : left) EXPECT_FALSE(parse(line)) << line;
}

// A tool call is taken exactly when the session would run it from the library's value: the
// same id (of the same kind), tool and arguments; anything the session checks or refuses, and
// any member given twice, is left to the library.
TEST(PlainJson, TakesTheUsualToolCallAsTheSessionWouldRunIt) {
  const char* const taken[] = {
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/a b"}}})",
      R"({"id":"req-1","params":{"arguments":{},"name":"get_permissions"},"method":"tools/call","jsonrpc":"2.0"})",
      R"( {"method":"tools/call", "params":{"_meta":{"progressToken":3},"name":"cat",)"
      R"("arguments":{"path":"/x","n":{"m":{}}}}, "jsonrpc":"2.0","id":-4,"extra":{"a":null,"b":false}} )",
  };
  for (const char* line : taken) {
    const auto call = tool_call(line);
    ASSERT_TRUE(call) << line;
    const json whole = json::parse(line);
    EXPECT_EQ(call->id.dump(), whole["id"].dump()) << line;
    EXPECT_EQ(call->tool, whole["params"]["name"].get<std::string>()) << line;
    EXPECT_EQ(call->arguments, whole["params"]["arguments"]) << line;
  }
  const char* const left[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"name":"ls","arguments":{}}})",
      R"({"jsonrpc":"1.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":{}}})",
      R"({"id":1,"method":"tools/call","params":{"name":"ls","arguments":{}}})",              // no version
      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"ls","arguments":{}}})",     // a notification
      R"({"jsonrpc":"2.0","id":1.5,"method":"tools/call","params":{"name":"ls","arguments":{}}})",
      R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"ls","arguments":{}}})",
      R"({"jsonrpc":"2.0","id":true,"method":"tools/call","params":{"name":"ls","arguments":{}}})",
      R"({"jsonrpc":"2.0","id":1,"id":2,"method":"tools/call","params":{"name":"ls","arguments":{}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","name":"cat","arguments":{}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":{}},"params":{}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls"}})",             // no arguments
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":null}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":"/"}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":7,"arguments":{}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[]})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":{"paths":["/"]}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":{"path":"a\b"}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ls","arguments":{}}} x)",
  };
  for (const char* line : left) EXPECT_FALSE(tool_call(line)) << line;
}

}  // namespace
}  // namespace pemrik_mcp::plain_json
