// Each office kind reaches its reader through the extraction entry, and the entry's guess of
// an attachment's extension tells the legacy kinds apart by their streams.
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/extract/kind.hpp"

#include "compound_file_builder.hpp"
#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

// The kind comes from the file name through classify, and extract_file then picks the reader.
// Comparing the start of the text is enough to show that the right reader ran, as headings and
// first lines differ in form between the kinds.
TEST(OfficeDispatch, EveryOfficeKindReachesItsReader) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.docx", "Quarterly report\nSales grew this quarter."},
      {"deck.pptx", "[Slide 1]\nWelcome slide"},
      {"budget.xlsx", "[Sheet: Budget]\nItem\tAmount"},
      {"report.doc", "Quarterly report\nSales grew this quarter."},
      {"records.ppt", "Hello\n\nWorld"},
      {"budget.xls", "[Sheet: Budget]\nItem\tAmount"},
      {"people.xlsb", "[Sheet: People]\nName\tAge"},
      {"hello.msg", "From: Alice Example <alice@example.com>\nTo: Bob\n"},
      {"report.odt", "Quarterly report\n"},
      {"book.epub", "The Long Voyage\n\nThe Long Voyage\n\nA. Writer\n\nDeparture"},
  };
  for (const auto& [name, start] : cases) {
    const auto path = std::filesystem::path(PEMRIK_TEST_DATA) / "office" / name;
    const auto text = extract_file(path, classify(path));
    // Stops the test at the first file that can't be read, since the text is dereferenced next.
    ASSERT_TRUE(text) << name << ": " << text.error().sentence;
    EXPECT_TRUE(text->starts_with(start)) << name << ":\n" << *text;
  }
  // The attachment of the message is plain text, read through the entry.
  auto message = extract(office_testing::fixture("hello.msg"), FileKind::OutlookMessage);
  ASSERT_TRUE(message);
  // The text attachment is written out under its heading, while photo.raw gets a heading alone.
  EXPECT_TRUE(message->ends_with("[attachment: notes .txt]\nAttached plain notes.\n\n[attachment: photo.raw]"));
  EXPECT_EQ(extract(office_testing::zip_of({{"a.txt", "x"}}), FileKind::IWork).error().sentence,
            "not a Pages, Numbers or Keynote file");
}

// These formats share one container and so the same first bytes, which means that the guess has to
// look at the stream names inside. A stream called Book is enough for xls, whatever it holds, and
// a container with no known stream falls back to bin.
TEST(OfficeDispatch, GuessesLegacyKindsByTheirStreams) {
  using office_testing::compound_of;
  EXPECT_EQ(guess_extension(office_testing::fixture("report.doc")), "doc");
  EXPECT_EQ(guess_extension(office_testing::fixture("budget.xls")), "xls");
  EXPECT_EQ(guess_extension(office_testing::fixture("records.ppt")), "ppt");
  EXPECT_EQ(guess_extension(office_testing::fixture("hello.msg")), "msg");
  EXPECT_EQ(guess_extension(compound_of({{"Book", "x"}})), "xls");
  EXPECT_EQ(guess_extension(compound_of({{"Other", "x"}})), "bin");
}

}  // namespace
}  // namespace pemrik_core::extract
