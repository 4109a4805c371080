/*
 * Checks the OpenDocument reader on text documents, spreadsheets and presentations. Saved files
 * cover real output, and content wraps a handwritten body into a minimal package so that one rule
 * can be tried at a time. opendoc::text opens the zip, reads content.xml in document order and
 * then adds headers and footers from styles.xml. cell_value is tested apart from it, on single
 * elements.
 */
#include "pemrik_core/extract/opendocument.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace pemrik_core::extract::opendoc {
namespace {

using extract::office_testing::fixture;
using extract::office_testing::zip_of;

// The body goes in unescaped, so it must be valid XML. No namespace is declared, which means
// elements have to be recognised by their prefixed names as written.
std::string content(std::string_view body) {
  return zip_of({{"content.xml", "<office:document-content><office:body>" + std::string(body) +
                                     "</office:body></office:document-content>"}});
}

TEST(OpenDocument, LibreOfficeTextDocument) {
  auto text = opendoc::text(fixture("report.odt"));
  ASSERT_TRUE(text) << text.error();
  // A footnote's text stands where it is anchored, in the middle of the sentence, with a line
  // break after it.
  EXPECT_TRUE(text->starts_with("Quarterly report\nSales grewMeasured in euros.\n this quarter.\n")) << *text;
  EXPECT_NE(text->find("\nRegion\tTotal\nNorth\t3.50\n\nAfter the table.\n"), std::string::npos) << *text;
  EXPECT_TRUE(text->ends_with("[Headers and footers]\nAcme Header\nAcme Footer\n")) << *text;
}

TEST(OpenDocument, LibreOfficeSpreadsheetWithAMillionRepeatedRows) {
  auto bytes = fixture("budget.ods");
  // The clock starts once the file is in memory, so that disk time isn't measured.
  auto start = std::chrono::steady_clock::now();
  auto text = opendoc::text(bytes);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("[Sheet: Budget]\nItem\tAmount\tDue\tShare\nRent\t1234\t2024-03-05\t25%\nFuel\t3.5\tFALSE\n\n"
                                "[Sheet: Second sheet]\nOnly cell\n"))
      << *text;
  // The limit catches a reader that does work for each repeated empty row instead of passing over
  // the run.
  EXPECT_LT(took, std::chrono::milliseconds(250));
}

TEST(OpenDocument, LibreOfficePresentation) {
  auto text = opendoc::text(fixture("deck.odp"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("[Slide 1]\nWelcome slide\n\n[Slide 2]\nSecond slide body\n[Notes]\nSpeaker notes here\n\n"
                                "[Slide 3]\nThird slide\n"))
      << *text;
}

TEST(OpenDocument, TypedCellValues) {
  struct Case { std::string_view attributes; std::optional<std::string> value; };
  // The typed attribute gives the value: 3.50 becomes 3.5, and 0.25 as a percentage becomes 25%. A
  // date at midnight loses its time, and seconds of zero are dropped. Durations don't wrap at a
  // day and lose fractions of a second. A duration with a day part, a number that can't be parsed
  // and a string type give no value.
  const std::vector<Case> cases = {
      {"office:value-type='float' office:value='3.50'", "3.5"},
      {"office:value-type='currency' office:value='1234'", "1234"},
      {"office:value-type='percentage' office:value='0.25'", "25%"},
      {"office:value-type='date' office:date-value='2024-03-05T00:00:00'", "2024-03-05"},
      {"office:value-type='date' office:date-value='2024-03-05T14:30:00'", "2024-03-05 14:30"},
      {"office:value-type='date' office:date-value='2024-03-05T14:30:15.5'", "2024-03-05 14:30:15.5"},
      {"office:value-type='time' office:time-value='PT08H00M00S'", "08:00"},
      {"office:value-type='time' office:time-value='PT36H05M07.5S'", "36:05:07"},
      {"office:value-type='time' office:time-value='P1DT1H00M00S'", std::nullopt},
      {"office:value-type='boolean' office:boolean-value='false'", "FALSE"},
      {"office:value-type='float' office:value='x'", std::nullopt},
      {"office:value-type='string'", std::nullopt},
      {"", std::nullopt}};
  for (const auto& c : cases) {
    // Kept in a named variable so that the text outlives the reader working on it.
    std::string element = "<table:table-cell " + std::string(c.attributes) + "/>";
    xml::Reader reader(element);
    // The reader has to stand on the start tag before element() can be used.
    ASSERT_EQ(reader.next(), xml::Event::Start);
    EXPECT_EQ(cell_value(reader.element()), c.value) << c.attributes;
  }
}

TEST(OpenDocument, RepeatsStayWithinTheirCaps) {
  // Three filled rows are repeated in full, while 1,048,576 empty ones give no lines. The 5000
  // repeated cells are the case for the column limit.
  auto text = opendoc::text(content(
      "<office:spreadsheet><table:table table:name='T'>"
      "<table:table-row table:number-rows-repeated='3'><table:table-cell><text:p>r</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated='1048576'><table:table-cell/></table:table-row>"
      "<table:table-row><table:table-cell table:number-columns-repeated='5000'><text:p>c</text:p></table:table-cell>"
      "<table:table-cell><text:p>end</text:p></table:table-cell></table:table-row>"
      "</table:table></office:spreadsheet>"));
  ASSERT_TRUE(text);
  std::string wide = "c";
  for (int i = 1; i < 1000; ++i) wide += "\tc";
  // Of the 5000 cells 1000 are written, yet the column still moves on by 5000. The gap before
  // "end" is then cut to 65 tabs.
  EXPECT_EQ(*text, "[Sheet: T]\nr\nr\nr\n" + wide + std::string(1 + 64, '\t') + "end\n");
}

TEST(OpenDocument, SpacesNotesNestedTablesAndPages) {
  auto text = opendoc::text(content(
      "<office:text><text:p>a<text:s text:c='3'/>b<text:s text:c='500'/>c<text:s text:c='x'/>d"
      "<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>foot</text:p></text:note-body></text:note></text:p>"
      "<table:table><table:table-row><table:table-cell><table:table><table:table-row><table:table-cell><text:p>in1</text:p>"
      "</table:table-cell><table:table-cell><text:p>in2</text:p></table:table-cell></table:table-row></table:table>"
      "</table:table-cell><table:table-cell><text:p>out</text:p></table:table-cell></table:table-row></table:table>"
      "</office:text>"));
  ASSERT_TRUE(text);
  // A run of 500 spaces is cut to 100, and a count that isn't a number gives one space. The note's
  // citation mark is left out. Cells of the inner table are joined by a space, because a tab would
  // look like a new column of the outer one.
  EXPECT_EQ(*text, "a   b" + std::string(100, ' ') + "c d" + "foot\n\nin1 in2\tout\n");
  auto pages = opendoc::text(content(
      "<office:presentation><draw:page><text:p>one</text:p></draw:page><draw:page/>"
      "<draw:page><text:p>three</text:p><presentation:notes><text:p>n</text:p></presentation:notes></draw:page>"
      "</office:presentation>"));
  // The empty second page gives no section but still counts, so the next one is Slide 3.
  EXPECT_EQ(pages.value(), "[Slide 1]\none\n\n[Slide 3]\nthree\n[Notes]\nn\n");
}

TEST(OpenDocument, RefusalsAndStyles) {
  // The encryption mark in the manifest is enough for a refusal, even though content.xml is
  // readable here.
  std::string locked = zip_of({{"META-INF/manifest.xml", "<manifest:encryption-data/>"}, {"content.xml", "<p>x</p>"}});
  EXPECT_EQ(opendoc::text(locked).error(), "it's protected with a password");
  EXPECT_EQ(opendoc::text(zip_of({{"mimetype", "x"}})).error(), "not an OpenDocument file");
  // From styles.xml just the text within the header is taken, so "outside" doesn't appear.
  std::string styled = zip_of({{"content.xml", "<text:p>body</text:p>"},
                               {"styles.xml", "<text:p>outside</text:p><style:header><text:p>Company</text:p></style:header>"}});
  EXPECT_EQ(opendoc::text(styled).value(), "body\n\n[Headers and footers]\nCompany\n");
}

}  // namespace
}  // namespace pemrik_core::extract::opendoc
