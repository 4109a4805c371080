/*
 * Feeds parse() a table of texts, each marked readable or not, and compares the small readable
 * ones with what json::parse makes of them.
 */
#include "pemrik_sync/answer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pemrik_sync::answer {
namespace {

using nlohmann::json;

TEST(ServiceAnswer, ReadsWhatTheJsonLibraryReadsWithinTheNestingBound) {
  // Over six million bytes but only two levels deep, so size alone must not make it unreadable.
  const std::string big = "[" + std::string(3'000'000, ' ') + "[1]," + std::string(3'000'000, ' ') + "2]";
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // The bound lies between 512 and 513 levels. The NUL case gives its length of 3, or the string
  // would end before the NUL.
  const Case cases[] = {
      {"an object amid white space", " \r\n{\"a\":[1,2]}\n", true},
      {"a byte-order mark first", "\xEF\xBB\xBF{\"a\":1}", true},
      {"512 levels", std::string(512, '[') + std::string(512, ']'), true},
      {"513 levels", std::string(513, '[') + std::string(513, ']'), false},
      {"a large answer", big, true},
      {"a large answer nested too deep", std::string(5'000'000, '['), false},
      {"not JSON", "<html>", false},
      {"a value and more", "{} {}", false},
      {"a NUL after the value", std::string("{}\0", 3), false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    EXPECT_EQ(value.has_value(), c.readable) << c.name;
    // Skips the comparison for the 512 levels (1024 bytes) and for the large answer, whose first
    // element is checked after the loop.
    if (value && c.readable && c.text.size() < 1000) {
      const std::string_view text = std::string_view(c.text).starts_with("\xEF\xBB\xBF")
                                        ? std::string_view(c.text).substr(3)
                                        : std::string_view(c.text);
      EXPECT_EQ(*value, json::parse(text)) << c.name;
    }
  }
  EXPECT_EQ(parse(big)->at(0), json::array({1}));
  EXPECT_TRUE(parse(R"({"n":5})")->at("n").is_number_unsigned());
  EXPECT_EQ(read("[", "GitHub").error().message(), "GitHub sent an answer Pemrik couldn't read");
}

}  // namespace
}  // namespace pemrik_sync::answer
