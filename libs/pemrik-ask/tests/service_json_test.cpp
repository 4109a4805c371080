/*
 * Checks that `dump` writes the same bytes as the JSON library does when it replaces bad UTF-8,
 * and that `parse` refuses broken or too deeply nested text.
 */
#include "pemrik_ask/service_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pemrik_ask::service_json {
namespace {

using nlohmann::json;

TEST(ServiceJson, WritesWhatTheJsonLibraryWrites) {
  // Covers control characters, 2^64 - 1, which is beyond the signed range, and broken bytes in a
  // key as well as in a value.
  const json value = {{"text", "line\nbreak \"quoted\" \\ tab\t \x01 caf\u00e9 \U0001F600 </script>"},
                      {"numbers", {0, -7, 18446744073709551615ull, 1.5, 1e300, 0.1}},
                      {"nested", {{"b", json::array()}, {"a", json::object()}, {"c", {nullptr, true, false}}}},
                      {"bad \xff key", "bad \xc3 value \xed\xa0\x80"}};
  EXPECT_EQ(dump(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
  EXPECT_EQ(dump(json("plain")), "\"plain\"");
}

TEST(ServiceJson, DeepOrBrokenTextIsUnreadable) {
  // 512 levels still parse and 513 don't. `value_or` turns a failure into a null of size 0, so the
  // check fails without reading an empty result.
  EXPECT_EQ(parse(std::string(512, '[') + std::string(512, ']')).value_or(json()).size(), 1u);
  EXPECT_FALSE(parse(std::string(513, '[') + std::string(513, ']')));
  // Brackets inside a string are text and need no closing.
  EXPECT_TRUE(parse("\"[[[[\"").has_value());
  EXPECT_FALSE(parse("{\"a\": 1} trailing"));
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("\"\xff\""));
}

}  // namespace
}  // namespace pemrik_ask::service_json
