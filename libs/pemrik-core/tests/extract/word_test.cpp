/*
 * Checks the text of Word documents at two levels: word() on whole archives, and paragraphs() on
 * bare pieces of XML. word() puts the body first, then footnotes, comments, headers and footers,
 * each under a heading and parted by an empty line. Cases of markup are cheapest to add to the
 * table for paragraphs().
 */
#include "pemrik_core/extract/word.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::office {
namespace {

using office_testing::fixture;
using office_testing::zip_of;

TEST(WordDocument, LibreOfficeDocumentGivesBodyNotesCommentsAndMargins) {
  auto text = word(fixture("report.docx"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "Quarterly report\nSales grew this quarter.\nSecond paragraph with   spaces.\nRegion\nTotal\nNorth\n3.50\n"
            "After the table.\n\n[Footnotes]\n\tMeasured in euros.\n\n[Comments]\nAnn Reviewer: Check this figure.\n\n"
            "[Header]\nAcme Header\n\n[Footer]\nAcme Footer\n");
}

TEST(WordDocument, PandocFootnotes) {
  auto text = word(fixture("notes.docx"));
  ASSERT_TRUE(text) << text.error();
  // Only two fragments are compared, so the rest of the fixture may change without touching this
  // test.
  EXPECT_NE(text->find("The river was high after the storm.\nA second paragraph with an ampersand & and emphasis."),
            std::string::npos);
  EXPECT_NE(text->find("[Footnotes]\n About two metres above normal.\n"), std::string::npos) << *text;
}

TEST(WordDocument, ParagraphWalk) {
  struct Case { std::string_view xml; std::string text; };
  // The tab inside w:tabs defines a tab stop and must give no character; only the one in a run
  // does. Of the two alternative contents just the first choice is read, or the text would appear
  // twice. Field instructions are skipped, an empty paragraph keeps its line, and XML that breaks
  // off gives the text read so far.
  const std::vector<Case> cases = {
      {"<w:p><w:pPr><w:tabs><w:tab w:val='left'/></w:tabs></w:pPr><w:r><w:t>Hello</w:t></w:r><w:r><w:tab/></w:r>"
       "<w:r><w:t>world</w:t></w:r></w:p>",
       "Hello\tworld\n"},
      {"<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>c</w:t></w:r></w:p>", "a\nb\n\nc\n"},
      {"<mc:AlternateContent><mc:Choice><w:t>choice</w:t></mc:Choice><mc:Fallback><w:t>fallback</w:t></mc:Fallback>"
       "</mc:AlternateContent>",
       "choice"},
      {"<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>&amp;&#233;&nbsp;</w:t></w:r></w:p>", "&\u00e9\n"},
      {"<w:p><w:r><w:t>cut", "cut"},
  };
  for (const auto& c : cases) EXPECT_EQ(paragraphs(c.xml), c.text) << c.xml;
  // The label names the element and the attribute to put before its text. Whitespace in the author
  // shrinks to "Ann Lee", and a blank author gives no prefix, not even a colon.
  EXPECT_EQ(paragraphs("<w:comment w:author=' Ann\n  Lee '><w:p><w:t>ok</w:t></w:p></w:comment><w:comment w:author=' '>"
                       "<w:p><w:t>blank</w:t></w:p></w:comment>",
                       std::nullopt, Label{"comment", "author"}),
            "Ann Lee: ok\nblank\n");
}

TEST(WordDocument, RepeatedHeadersOnceAndMissingBody) {
  auto header = [](std::string_view text) { return "<w:hdr><w:p><w:t>" + std::string(text) + "</w:t></w:p></w:hdr>"; };
  // By number the headers run 1, 2, 3, 10. The repeated "Same" is shown once, the empty one adds
  // nothing, and "Other" comes last although 10 sorts before 2 as text.
  std::string bytes = zip_of({{"word/header3.xml", header("Same")}, {"word/header1.xml", header("Same")},
                              {"word/header2.xml", "<w:hdr/>"}, {"word/header10.xml", header("Other")},
                              {"word/comments.xml", "<w:comment w:author='Bo'><w:p><w:t>Note</w:t></w:p></w:comment>"}});
  auto text = word(bytes);
  ASSERT_TRUE(text);
  // An archive without word/document.xml is no error, and the first section present starts the
  // text without empty lines before it.
  EXPECT_EQ(*text, "[Comments]\nBo: Note\n\n[Header]\nSame\nOther\n");
  EXPECT_TRUE(word("junk").error().sentence.starts_with("not a valid Office file"));
}

}  // namespace
}  // namespace pemrik_core::extract::office
