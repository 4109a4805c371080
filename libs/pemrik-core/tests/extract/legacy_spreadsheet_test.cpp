/*
 * Checks the two workbook readers, sheets for xls and binary_sheets for xlsb, against saved files,
 * along with the helpers that write dates and cell errors. Both readers give the same layout: a
 * heading for each sheet with content, then rows with tabs between columns.
 */
#include "pemrik_core/extract/legacy_spreadsheet.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::legacy {
namespace {

using office_testing::fixture;

TEST(LegacySpreadsheet, LibreOfficeWorkbook) {
  auto text = sheets(fixture("budget.xls"));
  ASSERT_TRUE(text) << text.error();
  // The second sheet's only cell lies beyond the 65,536 rows of the format, so it was dropped
  // when LibreOffice saved the file, and the sheet gives no section.
  EXPECT_EQ(*text, "[Sheet: Budget]\nItem\tAmount\tDue\tShare\nRent\t1234\t2024-03-05\t0.25\nFuel\t3.5\tFALSE\n");
}

TEST(LegacySpreadsheet, BinaryWorkbook) {
  auto text = binary_sheets(fixture("people.xlsb"));
  ASSERT_TRUE(text) << text.error();
  // Empty columns keep their tabs: Bo has no date, so two tabs precede the error, and a cell in
  // column C starts its line with two.
  EXPECT_EQ(*text, "[Sheet: People]\nName\tAge\tMember\nAda\t36\tTRUE\t2023-03-15 12:00\nBo\t2.5\tFALSE\t\t#DIV/0!\n\n"
                   "[Sheet: Q1 totals]\n\t\tfrom C\n");
}

TEST(LegacySpreadsheet, Refusals) {
  // Just the start of the sentence is compared, which leaves the detail after the colon free to
  // vary.
  EXPECT_TRUE(sheets("not a workbook").error().sentence.starts_with("could not read the workbook: "));
  EXPECT_TRUE(binary_sheets("not a workbook").error().sentence.starts_with("could not read the workbook: "));
  EXPECT_TRUE(sheets(fixture("report.doc")).error().sentence.starts_with("could not read the workbook: "));
}

TEST(LegacySpreadsheet, Moments) {
  struct Case { Moment cell; std::string_view text; };
  // A whole serial gives a date, a fraction below one gives a time, and both give date and time.
  // The first flag marks a duration, so 1.5 days is 36:00; the second counts from 1904, so serial
  // 1 is January 2.
  const std::vector<Case> cases = {
      {{45000.5, false, false}, "2023-03-15 12:00"}, {{45000, false, false}, "2023-03-15"},
      {{0.75, false, false}, "18:00"}, {{1.5, true, false}, "36:00"}, {{0.0000116, false, false}, "00:00:01"},
      {{45000.5 + 1.0 / 86400, false, false}, "2023-03-15 12:00:01"}, {{1, false, true}, "1904-01-02"}};
  for (const auto& c : cases) EXPECT_EQ(moment(c.cell), c.text) << c.cell.serial;
  EXPECT_EQ(error_text(0x07), "#DIV/0!");
  EXPECT_EQ(error_text(0x2B), "#DATA!");
}

}  // namespace
}  // namespace pemrik_core::extract::legacy
