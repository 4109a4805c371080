/*
 * Checks how sheets() turns a workbook into lines of tab-separated cells, and how the number
 * format helpers below it decide what a stored number looks like. A cell's style leads to a format
 * code, the code to a kind in Shown, and the kind with the workbook's date system to the text. The
 * helpers are tested directly with tables, the whole path with fixture files.
 */
#include "pemrik_core/extract/spreadsheet.hpp"

#include "pemrik_core/extract/number_format.hpp"
#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::office {
namespace {

using office_testing::fixture;
using office_testing::zip_of;

// Shared strings and the workbook part are added only when given. Without a workbook part the
// sheet is still found by its file number and gets the name "Sheet1".
std::string workbook(std::string_view sheet, std::string_view strings = "", std::string_view book = "") {
  std::vector<std::pair<std::string, std::string>> members = {{"xl/worksheets/sheet1.xml", std::string(sheet)}};
  if (!strings.empty()) members.emplace_back("xl/sharedStrings.xml", strings);
  if (!book.empty()) members.emplace_back("xl/workbook.xml", book);
  return zip_of(members);
}

TEST(Spreadsheet, LibreOfficeWorkbook) {
  auto text = sheets(fixture("budget.xlsx"));
  ASSERT_TRUE(text) << text.error();
  // Rows are not padded to equal width: the "Fuel" row ends after its third cell, without a
  // trailing tab.
  EXPECT_EQ(*text, "[Sheet: Budget]\nItem\tAmount\tDue\tShare\nRent\t1234\t2024-03-05\t25%\nFuel\t3.5\tFALSE\n\n"
                   "[Sheet: Second sheet]\nOnly cell\n");
}

TEST(Spreadsheet, NumberFormatsInBothDateSystemsAndUncachedFormula) {
  // The sum has a formula but no stored result, so the formula itself is shown; where a result is
  // stored, as in the last row, that is shown instead.
  const std::string rows_1900 = "date\t2023-03-15\ndatetime\t2023-03-15 18:00\ntime\t36:00\npercent\t12.5%\n"
                                "plain\t1234.56\ndays\t3\nzero\t0\nsum\t=SUM(B1:B3)\ncached\t2469.12\n";
  auto text = sheets(fixture("formats.xlsx"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "[Sheet: Formats]\n" + rows_1900);
  auto text1904 = sheets(fixture("formats1904.xlsx"));
  ASSERT_TRUE(text1904) << text1904.error();
  // The 1904 system starts 1462 days later than the 1900 one, so the same serial number lands four
  // years and a day later: 2023-03-15 becomes 2027-03-16.
  EXPECT_NE(text1904->find("date\t2027-03-16\ndatetime\t2027-03-16 18:00\n"), std::string::npos) << *text1904;
}

TEST(Spreadsheet, CellsByReferenceTypeAndSharedString) {
  // Cells are placed by the letters of their reference, so C1 straight after A1 leaves an empty
  // column B. A cell with no reference, or one without letters such as "12", goes into the next
  // column.
  std::string sheet =
      "<worksheet><sheetData><row r='1'><c r='A1' t='s'><v>0</v></c><c r='C1'><v>3</v></c></row>"
      "<row r='2'><c r='A2' t='s'><v>5</v></c><c r='B2' t='b'><v>1</v></c></row><row r='3'/>"
      "<row><c t='s'><v>1</v></c><c t='inlineStr'><is><t>in</t><rPh><t>ph</t></rPh></is></c><c r='12'><v>x</v></c></row>"
      "<row><c r='A5' t='e'><v>#DIV/0!</v></c><c r='B5'><f>A1+1</f><v> </v></c></row></sheetData></worksheet>";
  std::string strings =
      "<sst><si><t>Name</t></si><si><r><t>rich</t></r><r><t>text</t></r><rPh><t>guide</t></rPh></si>"
      "<si><t>a\nb</t></si></sst>";
  auto text = sheets(workbook(sheet, strings));
  ASSERT_TRUE(text);
  // Index 5 is past the three shared strings and gives an empty cell. The row without cells leaves
  // no line, phonetic guides in rPh are skipped, and a stored value of only spaces counts as none,
  // so "=A1+1" appears.
  EXPECT_EQ(*text, "[Sheet: Sheet1]\nName\t\t3\n\tTRUE\nrichtext\tin\tx\n#DIV/0!\t=A1+1\n");
}

TEST(Spreadsheet, SheetsByRelationshipElseByNumber) {
  std::string rels =
      "<Relationships><Relationship Id='rId1' Type='x/chartsheet' Target='chartsheets/sheet1.xml'/></Relationships>";
  std::string book = "<workbook><sheets><sheet name='Chart' r:id='rId1'/></sheets></workbook>";
  // The only relationship leads to a chart sheet, not a worksheet, so the sheets are taken by file
  // number instead: sheet2 before sheet7, named by position as "Sheet1" and "Sheet2".
  std::string bytes = zip_of({{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels},
                              {"xl/worksheets/sheet7.xml", "<c><v>7</v></c>"},
                              {"xl/worksheets/sheet2.xml", "<c><v>2</v></c>"}});
  auto text = sheets(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "[Sheet: Sheet1]\n2\n\n[Sheet: Sheet2]\n7\n");
  // The target "s.xml" is relative to the xl folder, and the line break inside the name shrinks to
  // one space so that the heading stays on one line.
  std::string named = zip_of({{"xl/workbook.xml", "<sheet name='A \n B' r:id='r9'/>"},
                              {"xl/_rels/workbook.xml.rels", "<Relationship Id='r9' Type='a/worksheet' Target='s.xml'/>"},
                              {"xl/s.xml", "<c><v>1</v></c>"}});
  EXPECT_EQ(sheets(named).value(), "[Sheet: A B]\n1\n");
}

TEST(NumberFormat, KindOfFormatCodes) {
  struct Case { std::string_view code; Shown kind; };
  // Letters count only outside quotes and colour or locale brackets, so "days" is no date, while
  // [h] does mean time. An "m" alone is a month, but beside hours or seconds it means minutes.
  const std::vector<Case> cases = {
      {"General", Shown::Plain}, {"0.00", Shown::Plain}, {"#,##0.00_);[Red](#,##0.00)", Shown::Plain},
      {"0.00E+00", Shown::Plain}, {"@", Shown::Plain}, {"[$\u20ac-407] #,##0.00", Shown::Plain},
      {"0%", Shown::Percent}, {"0.0%;[Red]-0.0%", Shown::Percent}, {"d-mmm-yy", Shown::Date}, {"mmm", Shown::Date},
      {"[$-409]mmmm d, yyyy", Shown::Date}, {"yyyy-mm-dd", Shown::Date}, {"h:mm AM/PM", Shown::Time},
      {"mm:ss", Shown::Time}, {"[h]:mm:ss", Shown::Time}, {"mm:ss.0", Shown::Time},
      {"yyyy-mm-dd hh:mm", Shown::DateTime}, {"m/d/yy h:mm", Shown::DateTime}, {"0.0 \"days\"", Shown::Plain}};
  for (const auto& c : cases) EXPECT_EQ(shown_by_code(c.code), c.kind) << c.code;
}

TEST(NumberFormat, WorkbookCodeWinsOverBuiltInId) {
  Styles styles = Styles::read(
      "<styleSheet><numFmts><numFmt numFmtId='14' formatCode='0.00'/><numFmt numFmtId='164' formatCode='0%'/></numFmts>"
      "<cellStyleXfs><xf numFmtId='22'/></cellStyleXfs><cellXfs><xf numFmtId='14'/><xf numFmtId='164'/><xf numFmtId='22'/>"
      "<xf/></cellXfs></styleSheet>");
  // Only cellXfs entries count, in order, because cells refer to them by position; the
  // cellStyleXfs entry would shift them. The workbook redefines 14, a built-in date, as "0.00",
  // while 22 keeps its built-in meaning.
  EXPECT_EQ(styles.kinds, (std::vector<Shown>{Shown::Plain, Shown::Percent, Shown::DateTime, Shown::Plain}));
  // A style index past the end falls back to a plain number.
  EXPECT_EQ(styles.at(99), Shown::Plain);
}

TEST(NumberFormat, SerialDates) {
  struct Case { Shown kind; double x; bool date1904; std::string_view text; };
  // The 1900 system counts a 29 February 1900 that never was, as serial 60; it is shown as 1
  // March, like 61, and real dates line up from there. Values below 1, or past 2958465 (the end of
  // year 9999), are shown as the bare number.
  const std::vector<Case> cases = {
      {Shown::Date, 1, false, "1900-01-01"}, {Shown::Date, 59, false, "1900-02-28"},
      {Shown::Date, 60, false, "1900-03-01"}, {Shown::Date, 61, false, "1900-03-01"},
      {Shown::Date, 45000, false, "2023-03-15"}, {Shown::Date, 0.5, false, "0.5"},
      {Shown::Date, 2958465, false, "9999-12-31"}, {Shown::Date, 2958466, false, "2958466"},
      {Shown::Date, 1, true, "1904-01-02"}, {Shown::Date, 0, true, "0"}, {Shown::Date, 45000, true, "2027-03-16"},
      {Shown::DateTime, 45000.75, false, "2023-03-15 18:00"}, {Shown::Time, 1.5, false, "36:00"},
      {Shown::Percent, 0.125, false, "12.5%"}};
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.kind, c.x, c.date1904), c.text) << c.x;
}

}  // namespace
}  // namespace pemrik_core::extract::office
