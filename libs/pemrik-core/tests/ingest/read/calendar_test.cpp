/*
 * Checks the lowest layer of reading calendar and contact files: decoding bytes, joining folded
 * lines, splitting a line into its parts and resolving escapes.
 */
#include "pemrik_core/ingest/read/calendar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::calendar {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Groups come out in lower case, property and parameter names in upper case. A parameter without
// "=" is taken as a TYPE, and a colon inside quotes does not start the value. The value keeps its
// spaces and escapes, so the caller has to unescape it.
TEST(ContentLines, NamesGroupsParametersAndValues) {
  struct Case {
    const char* text;
    std::string group, name;
    Params params;
    std::string value;
  };
  const Case cases[] = {
      {"DTSTART;TZID=\"Europe/Berlin\":20240501T090000", "", "DTSTART", {{"TZID", "Europe/Berlin"}}, "20240501T090000"},
      {"item1.EMAIL:a@b", "item1", "EMAIL", {}, "a@b"},
      {" Item1.email :a@b", "item1", "EMAIL", {}, "a@b"},
      {"TEL;HOME;VOICE:123", "", "TEL", {{"TYPE", "HOME"}, {"TYPE", "VOICE"}}, "123"},
      {"ATTENDEE;CN=\"Doe: Jane\";PARTSTAT=ACCEPTED:mailto:x", "", "ATTENDEE",
       {{"CN", "Doe: Jane"}, {"PARTSTAT", "ACCEPTED"}}, "mailto:x"},
      {"SUMMARY: a\\, b ", "", "SUMMARY", {}, " a\\, b "},
      {"X;;y= v :", "", "X", {{"Y", " v "}}, ""},
  };
  for (const auto& c : cases) {
    const auto line = parse_line(c.text);
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->group, c.group) << c.text;
    EXPECT_EQ(line->name, c.name) << c.text;
    EXPECT_EQ(line->params, c.params) << c.text;
    EXPECT_EQ(line->value, c.value) << c.text;
  }
  for (const char* none : {"no separator", ":value", "A B:x", "X;A=1", "X;A", "é:x", ""})
    EXPECT_FALSE(parse_line(none)) << none;
  // Values are gathered from every parameter of that name, split at commas and trimmed, and empty
  // pieces are dropped.
  const auto typed = parse_line("TEL;TYPE=home, work ,;type=x;TYPE=cell:1");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->param_values("TYPE"), (std::vector<std::string>{"home", "work", "x", "cell"}));
}

TEST(ContentLines, FoldsEncodingsAndEscapes) {
  // A fold is a line break and exactly one space or tab, so of the two spaces before "y" one
  // stays. A lone carriage return is no line break.
  EXPECT_EQ(unfold("A:x\r\n  y\n\tz\r\n\rw\r \n"), "A:x yz\r\n\rw\r \n");
  EXPECT_EQ(decode("\xEF\xBB\xBFN:J\xC3\xBC"), "N:J\u00fc");
  EXPECT_EQ(decode("N:J\xFC"), "N:J\u00fc");
  EXPECT_EQ(decode("\xEF\xBB\xBF\xFF"), "\u00ef\u00bb\u00bf\u00ff");  // Latin-1 keeps its first bytes
  // The final backslash has nothing to escape and is kept.
  EXPECT_EQ(unescape("a\\nb\\,c\\N\\\\\\"), "a\nb,c\n\\\\");
  // An escaped separator does not split, and the pieces come back unescaped. Empty text gives one
  // empty piece, so the result always has at least one here.
  EXPECT_EQ(split_unescaped("a\\,b,c", ','), (std::vector<std::string>{"a,b", "c"}));
  EXPECT_EQ(split_unescaped("", ','), (std::vector<std::string>{""}));
  EXPECT_EQ(split_unescaped("x;", ';'), (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(split_unescaped("a\\", ';'), (std::vector<std::string>{"a\\"}));
}

}  // namespace
}  // namespace pemrik_core::ingest::calendar
