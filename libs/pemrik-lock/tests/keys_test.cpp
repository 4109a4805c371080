// The drive's key as it is made and as the user types it back.
#include "pemrik_lock/keys.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace pemrik_lock {
namespace {

// Twelve groups of four digits and eleven dashes make 48 + 11 = 59 characters. 48 hex digits are
// 192 bits, so a repeat among 50 random keys points to a broken source of randomness.
TEST(Keys, ANewKeyIsTwelveGroupsOfFourHexDigitsAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto key = new_key();
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(*key, std::regex("^([0-9A-F]{4}-){11}[0-9A-F]{4}$"))) << *key;
    EXPECT_EQ(key->size(), 59u);
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// Only ASCII letters and digits count: the accented row loses its accented letters and keeps t, b,
// e, r. The last group may be short.
TEST(Keys, ATypedKeyKeepsLettersAndDigitsUpperCasedInGroupsOfFour) {
  const std::pair<std::string, std::string> cases[] = {
      {"abcd-ef01-2345", "ABCD-EF01-2345"},
      {"abcdef012345", "ABCD-EF01-2345"},
      {"  AB cd\tEF-01 23 45\n", "ABCD-EF01-2345"},
      {"ab", "AB"},
      {"abcde", "ABCD-E"},
      {"\u00e9t\u00e9-\u00fcber", "TBER"},
      {"--- ", ""},
      {"", ""},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(normalize(typed), expected) << typed;
}

}  // namespace
}  // namespace pemrik_lock
