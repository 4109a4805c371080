/*
 * Checks the text made from a zip: readable members appear under their name in brackets, and the
 * rest are listed by name at the end. Small behaviour is checked on fixtures and on archives built
 * here, and the limits on members, sizes and total text with large generated ones. Reaching a
 * limit is not a failure: the text gathered so far is returned.
 */
#include "pemrik_core/extract/zipped.hpp"

#include "pemrik_core/extract/extract.hpp"

#include "fixture.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pemrik_core::extract {
namespace {

using testing::fixture;

// Members deflated at the fastest level, which keeps large archives quick to make.
class ZipMaker : public pemrik_core::testing::ZipMaker {
public:
  ZipMaker() : pemrik_core::testing::ZipMaker(1) {}
};

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // The search goes on one character after each match, so overlapping matches count too.
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST(Zip, ReadsMembersAndListsTheRest) {
  const auto text = extract(fixture("mixed.zip"), FileKind::Zip);
  ASSERT_TRUE(text) << text.error().sentence;
  // notes.dat is shown as text and zeros.dat below is only listed, so the extension alone does not
  // decide.
  const std::vector<std::string> shown = {
      "[notes.dat]\nplain notes\n\n", "[two spaces.txt]\nspaced name\n\n", "[page.md]\n# Field notes",
      "[page.html]\nNotes\n\nField notes\n"};
  for (const auto& piece : shown) EXPECT_NE(text->find(piece), std::string::npos) << piece << "\nin\n" << *text;
  const auto listed_at = text->find("[Also in the zip]\n");
  ASSERT_NE(listed_at, std::string::npos) << *text;
  // Names are searched from the heading on, as a member shown above it would otherwise match as
  // well.
  const std::string listed = text->substr(listed_at);
  for (const char* name : {"zeros.dat", "song.wav", "inner.zip", "movie.mkv"})
    EXPECT_NE(listed.find(std::string("\n") + name), std::string::npos) << name;
  // Hidden members, system folders and plain folders are left out, and a member already shown must
  // not be listed again.
  for (const char* name : {".DS_Store", "__MACOSX", "folder", "notes.dat"})
    EXPECT_EQ(listed.find(name), std::string::npos) << name;
  // The picture gives its recognised text, or is listed when none was recognised.
  EXPECT_TRUE(text->find("[scan.png]\n") != std::string::npos || listed.find("\nscan.png") != std::string::npos);
}

TEST(Zip, HiddenMembersAndFoldersLeaveNoTrace) {
  const auto text = extract(fixture("hidden.zip"), FileKind::Zip);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
}

TEST(Zip, RefusesBytesThatAreNoZip) {
  // The second input begins as a real zip but is cut after 300 bytes. A zip keeps its directory at
  // the end, so it can no longer be opened.
  for (const std::string& bytes : {std::string("not a zip at all"), fixture("mixed.zip").substr(0, 300)}) {
    const auto text = zipped::text(bytes);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().sentence.starts_with("not a valid zip: ")) << text.error().sentence;
  }
}

TEST(Zip, LooksAtTheFirstTenThousandMembers) {
  ZipMaker maker;
  for (int i = 0; i < 12000; ++i) maker.add(std::to_string(i) + ".txt", "x");
  const auto text = zipped::text(maker.finish());
  ASSERT_TRUE(text);
  // Each member gives one "[N.txt]" heading and an "x", so counting this tail counts the members
  // read. Numbering starts at 0, which makes 9999 the last one.
  EXPECT_EQ(count_of(*text, ".txt]\nx\n"), 10000u);
  EXPECT_NE(text->find("[9999.txt]"), std::string::npos);
  EXPECT_EQ(text->find("[10000.txt]"), std::string::npos);
}

TEST(Zip, LargeMembersAreListedAndTheArchiveBudgetStopsReading) {
  ZipMaker large;
  large.add("huge.txt", std::string(70u << 20, 'a'));
  large.add("small.txt", "fits");
  const auto listed = zipped::text(large.finish());
  ASSERT_TRUE(listed);
  // The 70 MiB member is over the limit for one member and is listed, but it does not stop the
  // smaller one after it from being read.
  EXPECT_EQ(*listed, "[small.txt]\nfits\n\n[Also in the zip]\nhuge.txt");

  // Five binary members of 60 MiB reach the 256 MiB budget: the fifth is read in part, the
  // sixth neither read nor listed.
  ZipMaker many;
  // One shared buffer serves all six members. Four of them take 240 MiB, which leaves 16 MiB of
  // the budget for the fifth.
  const auto zeros = std::make_shared<const std::string>(60u << 20, '\0');
  for (int i = 1; i <= 6; ++i) many.add("part" + std::to_string(i) + ".dat", zeros);
  const auto budget = zipped::text(many.finish());
  ASSERT_TRUE(budget);
  EXPECT_EQ(*budget, "[Also in the zip]\npart1.dat\npart2.dat\npart3.dat\npart4.dat\npart5.dat");

  // Reading stops once the text reaches 64 MiB.
  ZipMaker wordy;
  const auto words = std::make_shared<const std::string>(40u << 20, 'w');
  // After the first member the text holds 40 MiB, below the limit, so the second is still read.
  // That makes 80 MiB, so the third is neither shown nor listed.
  for (int i = 1; i <= 3; ++i) wordy.add("words" + std::to_string(i) + ".txt", words);
  const auto long_text = zipped::text(wordy.finish());
  ASSERT_TRUE(long_text);
  EXPECT_NE(long_text->find("[words2.txt]"), std::string::npos);
  EXPECT_EQ(long_text->find("words3"), std::string::npos);
}

TEST(Zip, NamesWithLineBreaksShowSingleSpaces) {
  ZipMaker maker;
  maker.add("odd\nname  here .txt", "text");
  const auto text = zipped::text(maker.finish());
  ASSERT_TRUE(text);
  // The line break and the double space each become one space; a raw line break would split the
  // heading in two.
  EXPECT_EQ(*text, "[odd name here .txt]\ntext\n\n");
}

}  // namespace
}  // namespace pemrik_core::extract
