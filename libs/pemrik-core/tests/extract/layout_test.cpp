/*
 * Checks the layout helpers that turn document parts into plain text: sections with headings,
 * tidied blank lines, character references, tab-separated rows, and numbers and clock times. Each
 * helper is called directly on small inputs. Sections and references append to a string the caller
 * owns, while Rows gathers cells until finish gives up the text.
 */
#include "pemrik_core/extract/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pemrik_core::extract::office {
namespace {

TEST(Layout, SectionsAreSeparatedByOneEmptyLine) {
  std::string out;
  // A body of nothing but white space adds no heading either.
  add_section(out, "Footnotes", "\n \n\t\n");
  EXPECT_EQ(out, "");
  add_section(out, "Footnotes", "a");
  EXPECT_EQ(out, "[Footnotes]\na\n");
  add_section(out, std::nullopt, "b");
  EXPECT_EQ(out, "[Footnotes]\na\n\nb\n");
}

TEST(Layout, TidyKeepsIndentationAndOneBlankLine) {
  EXPECT_EQ(tidy("\n\na\n  \n\t\n \n  b  \n\n"), "a\n\n  b");
  EXPECT_EQ(tidy("x\r\ny"), "x\ny");
}

TEST(Layout, References) {
  struct Case { std::string_view name; std::string_view text; };
  // Names that aren't known, a capital X, zero, surrogates and values above 0x10FFFF add nothing.
  const std::vector<Case> cases = {{"amp", "&"}, {"lt", "<"}, {"quot", "\""}, {"#x41", "A"}, {"#65", "A"},
                                   {"#xe9", "\u00e9"}, {"nbsp", ""}, {"#X41", ""}, {"#0", ""}, {"#xD800", ""},
                                   {"#x110000", ""}, {"#", ""}};
  for (const auto& c : cases) {
    std::string out;
    push_reference(out, c.name);
    EXPECT_EQ(out, c.text) << c.name;
  }
}

TEST(Layout, RowsKeepColumnsWithTabs) {
  Rows rows;
  rows.cell(0, "x");
  rows.cell(3, "y");
  // Column 2 is already passed, so z follows y after a single tab. Later, a blank cell leaves no
  // trailing tab, a jump from column 0 to 500 is cut to 65 tabs, and a row without cells gives no
  // line.
  rows.cell(2, "z");
  rows.end_row();
  rows.cell(2, "late");
  rows.cell(3, "   ");
  rows.end_row();
  rows.cell(0, "a");
  rows.cell(500, "b\tc\nd");
  rows.end_row();
  rows.end_row();
  EXPECT_EQ(std::move(rows).finish(), "x\t\t\ty\tz\n\t\tlate\na" + std::string(65, '\t') + "b c d\n");
}

TEST(Layout, NumbersAndClocks) {
  struct Case { double x; std::string_view number; };
  // Ten decimals are kept, and a value that rounds to zero loses its minus sign.
  const std::vector<Case> numbers = {
      {3, "3"}, {-42, "-42"}, {-0.0, "0"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.3333333333"}, {2.5, "2.5"},
      {1e20, "100000000000000000000"}, {1e15, "1000000000000000"}, {0.00000000001, "0"},
      {-0.00000000001, "0"}, {-0.5, "-0.5"}, {1234.56, "1234.56"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {-INFINITY, "-inf"}};
  for (const auto& c : numbers) EXPECT_EQ(number(c.x), c.number) << c.x;
  struct Clock { double days; std::string_view text; };
  // Hours run on past a day, so 1.25 days is 30:00. 0.999999 days is 86399.9 seconds, which rounds
  // up to 24:00.
  const std::vector<Clock> clocks = {{0.5, "12:00"}, {0.25 + 1.0 / 86400, "06:00:01"}, {1.25, "30:00"},
                                     {5, "120:00"}, {-1, "00:00"}, {0.999999, "24:00"}};
  for (const auto& c : clocks) EXPECT_EQ(clock(c.days), c.text) << c.days;
}

}  // namespace
}  // namespace pemrik_core::extract::office
