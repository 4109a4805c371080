/*
 * Checks the reader of old binary Word files. Saved documents cover the full path, while document
 * builds a minimal file in memory whose story counts, flags and character width each test can set.
 * word finds the text through the piece table and splits it into sections by those counts, and
 * word_text, tested last, resolves the control characters within a story.
 */
#include "pemrik_core/extract/legacy_word.hpp"

#include "compound_file_builder.hpp"
#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::legacy {
namespace {

using office_testing::compound_of;
using office_testing::put16;
using office_testing::put32;

// A Word stream with an empty FIB tail, the given story counts and one piece of text.
std::string document(std::u16string_view text, std::vector<std::uint32_t> counts, std::uint16_t flags = 0,
                     bool eight_bit = false) {
  // The text starts at offset 512 of these 1024 bytes, so it may hold at most 256 characters, or
  // 512 when eight_bit is set.
  std::string doc(1024, '\0');
  put16(doc, 0, 0xA5EC);
  put16(doc, 2, 0xC1);
  put16(doc, 10, flags);
  // The places jump over offset 60. At most seven counts may be given, or the index runs past this
  // array.
  const std::size_t places[] = {48, 52, 56, 64, 68, 72, 76};
  for (std::size_t i = 0; i < counts.size(); ++i) put32(doc, places[i], counts[i]);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (eight_bit) doc[512 + i] = static_cast<char>(text[i]);
    else put16(doc, 512 + 2 * i, text[i]);
  }
  std::string table(64, '\0');
  // The piece table: a marker byte, a four-byte length of 16, the start and end positions of the
  // piece, then its eight-byte descriptor, whose file offset begins at byte 15.
  table[0] = 2;
  put32(table, 1, 16);
  put32(table, 5, 0);
  put32(table, 9, static_cast<std::uint32_t>(text.size()));
  // For eight-bit text the offset is stored doubled with a flag bit set, so 1024 also points at
  // 512.
  put32(table, 15, eight_bit ? (0x40000000u | 1024u) : 512u);
  put32(doc, 36 + 266, 0);
  // 1 + 4 + 16 bytes, the whole piece table.
  put32(doc, 36 + 270, 21);
  return compound_of({{"WordDocument", doc}, {"0Table", table}});
}

TEST(LegacyWord, LibreOfficeDocument) {
  auto text = word(office_testing::fixture("report.doc"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "Quarterly report\nSales grew this quarter.\nSecond paragraph with   spaces.\nRegion\tTotal\nNorth\t3.50\n"
            "After the table.\n\n[Footnotes]\n\tMeasured in euros.\n\n[Headers and footers]\nAcme Header\n\nAcme Footer\n\n"
            "[Comments]\nCheck this figure.\n");
}

TEST(LegacyWord, Refusals) {
  EXPECT_EQ(word(office_testing::fixture("secret.doc")).error(), "it's protected with a password");
  EXPECT_EQ(word("plain text").error(), "not a valid Office 97\u20132003 file");
  EXPECT_EQ(word(compound_of({{"Other", "x"}})).error(), "not a Word document");
  std::string old = compound_of({{"WordDocument", std::string("\xEC\xA5\x65\x00", 4)}});
  EXPECT_EQ(word(old).error(), "saved by Word 95 or older, which Pemrik can't read");
  // Signature and version are right, but the zeros after them lead to no piece table.
  EXPECT_EQ(word(compound_of({{"WordDocument", std::string("\xEC\xA5\xC1\x00", 4) + std::string(400, '\0')}})).error(),
            "the Word document is damaged");
  EXPECT_EQ(word(document(u"readable", {8}, 0x0100)).error(), "it's protected with a password");
}

TEST(LegacyWord, StoriesFromTheCounts) {
  // Counts of zero don't cover the text, so all of it is taken as the body.
  EXPECT_EQ(word(document(u"body\rnote\rtop\r", {0, 0, 0})).value(), "body\nnote\ntop\n");
  // Five characters go to the body and five to the footnotes; the count of 100 is cut to the four
  // that remain.
  EXPECT_EQ(word(document(u"body\rnote\rtop\r", {5, 5, 100})).value(),
            "body\n\n[Footnotes]\nnote\n\n[Headers and footers]\ntop\n");
  EXPECT_EQ(word(document(u"\x93quoted\x94", {8}, 0, true)).value(), "\u201cquoted\u201d\n");
}

TEST(LegacyWord, ControlCharacters) {
  struct Case { std::u16string_view story; std::string text; };
  // A field runs from \x13 to \x15, and what stands after its \x14 is kept. \x07 ends a cell, and
  // another right after it ends the row.
  const std::vector<Case> cases = {
      {u"Page \x13 PAGE \x14" u"3\x15 of 9", "Page 3 of 9"},
      {u"\x13 HYPERLINK \"http://x\" \x14" u"site\x15", "site"},
      {u"\x13 outer \x13 inner \x14" u"x\x15 \x14result\x15", "result"},
      {u"a\x07" u"b\x07\x07" u"c\x07" u"d\x07\x07", "a\tb\nc\td\n"},
      {u"a\x07\x07" u"c\x07\x07", "a\nc\n"},
      {u"non\x1E" u"breaking\x1F soft\xA0space\x0B line\x01", "non-breaking soft space\n line"},
      {u"\xD800x", "\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(word_text(c.story), c.text);
}

}  // namespace
}  // namespace pemrik_core::extract::legacy
