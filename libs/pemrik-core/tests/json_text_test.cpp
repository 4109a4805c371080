#include "pemrik_core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_core::json_text {
namespace {

TEST(JsonText, WritesStringsAsTheJsonLibraryDoes) {
  std::vector<std::string> texts = {"", "plain", "caf\u00e9 \U0001F600", std::string("nul\0x", 5), "\x7f del"};
  // Every byte that needs escaping, at every offset of a long plain run, so runs checked
  // several bytes at a time stop where they must.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\t'})
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(24, 'a');
      text[at] = special;
      texts.push_back(text);
    }
  for (std::size_t at = 0; at < 12; ++at) texts.push_back(std::string(at, 'b') + "\u00e9" + std::string(12, 'c'));
  for (const auto& text : texts) {
    std::string out;
    ASSERT_TRUE(append_string(out, text)) << text;
    EXPECT_EQ(out, nlohmann::json(text).dump()) << text;
  }
  for (const char* bad : {"\xff", "abcdefgh\xc3", "\xed\xa0\x80", "0123456789abcdef\x80"}) {
    std::string out;
    EXPECT_FALSE(append_string(out, bad));
  }
}

TEST(JsonText, NestingIsCountedOutsideStrings) {
  EXPECT_TRUE(nests_within("[[{}]]", 3));
  EXPECT_FALSE(nests_within("[[[{}]]]", 3));
  EXPECT_TRUE(nests_within(R"(["[[[[", "\"[[[["])", 1));
  EXPECT_TRUE(nests_within("[][][][]", 1));
  EXPECT_TRUE(nests_within("", 0));
}

}  // namespace
}  // namespace pemrik_core::json_text
