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

}  // namespace
}  // namespace pemrik_mcp::plain_json
