/*
 * Checks the reader of old binary presentations, from whole files down to single records. slides
 * takes the bytes of a compound file and gives its text or a refusal, and text_records is called
 * directly on handmade records to try damaged nesting and lengths.
 */
#include "pemrik_core/extract/legacy_presentation.hpp"

#include "compound_file_builder.hpp"
#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::legacy {
namespace {

using office_testing::fixture;

TEST(LegacyPresentation, TextAtomsInRecordOrder) {
  // Written with the cfb writer: a title, a body with a carriage return given twice, a
  // byte atom, a blank atom, master text, the title again after the slide, and notes.
  auto text = slides(fixture("records.ppt"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Hello\n\nWorld\nSecond line\n\ncaf\u00e9\n\nHello\n\nNotes text");
}

TEST(LegacyPresentation, LibreOfficeDeck) {
  auto text = slides(fixture("deck.ppt"));
  ASSERT_TRUE(text) << text.error();
  for (std::string_view line : {"Welcome slide", "Second slide body", "Third slide", "Speaker notes here"})
    EXPECT_NE(text->find(line), std::string::npos) << line;
}

TEST(LegacyPresentation, Refusals) {
  EXPECT_EQ(slides(fixture("locked.ppt")).error(), "it's protected with a password");
  EXPECT_EQ(slides("nope").error(), "not a valid Office 97\u20132003 file");
  // The container is valid here but lacks the presentation's stream, so the refusal differs from
  // the one above.
  EXPECT_EQ(slides(office_testing::compound_of({{"Other", "x"}})).error(), "not a PowerPoint presentation");
}

TEST(LegacyPresentation, DeepAndOverlongRecordsEndQuietly) {
  std::string nested;
  // Each round puts an eight-byte header, with the length so far at offset 4, in front of the
  // previous bytes, giving 40 records inside one another. None holds text, so the walk must simply
  // come back empty.
  for (int depth = 0; depth < 40; ++depth) {
    std::string head(8, '\0');
    office_testing::put16(head, 0, 0x000F);
    office_testing::put16(head, 2, 0x03E8);
    office_testing::put32(head, 4, static_cast<std::uint32_t>(nested.size()));
    nested = head + nested;
  }
  std::vector<std::string> texts;
  text_records(nested, texts, 0);
  EXPECT_TRUE(texts.empty());
  std::string atom(8, '\0');
  office_testing::put16(atom, 2, 0x0FA8);
  // The length claims almost 4 GiB while nine bytes follow; the text is cut to those nine.
  office_testing::put32(atom, 4, 0xFFFFFFF0);
  text_records(atom + "cut short", texts, 0);
  EXPECT_EQ(texts, std::vector<std::string>{"cut short"});
}

}  // namespace
}  // namespace pemrik_core::extract::legacy
