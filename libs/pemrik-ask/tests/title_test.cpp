/*
 * Checks how a chat gets its title: `clean_title` cuts a reply down to one short line or gives
 * nothing, and `fallback_title` builds one from the question's own words.
 */
#include "pemrik_ask/title.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pemrik_ask {
namespace {

TEST(CleanTitle, KeepsTheTitleInsideTheMarks) {
  struct Case {
    std::string reply;
    std::optional<std::string> title;
  };
  // The first line that isn't blank counts, and `Title:` goes only with its capital. `. . .` loses
  // just its last dot and keeps the space before it. The limit is 60 characters, not bytes: "été "
  // is 4, which leaves room for 56 more.
  const std::vector<Case> cases = {
      {"\"Lisbon trip.\"", "Lisbon trip"},
      {"   \r\nTitle: Lisbon trip\nmore", "Lisbon trip"},
      {"\u201CLisbon trip\u201D", "Lisbon trip"},
      {"**Lisbon trip**", "Lisbon trip"},
      {"## Lisbon trip\r", "Lisbon trip"},
      // Marks after the prefix stay.
      {"**Title:** Lisbon trip", "** Lisbon trip"},
      {"\"...\"", std::nullopt},
      {"*..*", std::nullopt},
      {". . .", ". . "},
      {"\n \n\t", std::nullopt},
      {"", std::nullopt},
      {std::string(75, 'a'), std::string(60, 'a')},
      {"\u00e9t\u00e9 " + std::string(70, 'b'), "\u00e9t\u00e9 " + std::string(56, 'b')},
      {"title: lower case prefix", "title: lower case prefix"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.reply), c.title) << c.reply;
}

TEST(FallbackTitle, IsTheQuestionsFirstSixWords) {
  struct Case {
    std::string question;
    std::string title;
  };
  // Unicode spaces such as U+3000 separate words too, and the words are joined with single spaces.
  // Only the number of words is limited, so one word of 200 letters stays whole.
  const std::vector<Case> cases = {
      {"one two three four five six seven eight nine ten", "one two three four five six"},
      {"     ", "New chat"},
      {"", "New chat"},
      {"where\tam\n\nI", "where am I"},
      {"\u3000caf\u00e9\u2003ol\u00e9 ", "caf\u00e9 ol\u00e9"},
      {std::string(200, 'x'), std::string(200, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_title(c.question), c.title) << c.question;
}

}  // namespace
}  // namespace pemrik_ask
