/*
 * Checks how imported notes get their file paths, titles and keys. The fixture loads the path
 * records of one account from a test drive. A path asked for under an item's key is held in memory
 * and reaches the drive only through save, so tests of later runs save and then load again. The
 * remaining tests call free functions on note texts and note JSON and need no drive.
 */
#include "fixture.hpp"

#include "pemrik_core/ingest/keep.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::testing {
namespace {

using ingest::keep::ItemFiles;

class ItemFilesTest : public DriveTest {
protected:
  VPath folder_ = path_of("/persona/Keep/me");
  // Reads the records from the drive as a new run would, so a second call shows what an earlier
  // save kept.
  ItemFiles load() {
    auto files = ItemFiles::load(drive(), "keep\x1fme");
    EXPECT_TRUE(files);
    return std::move(*files);
  }
};

TEST_F(ItemFilesTest, SameTitlesGetTheirOwnFilesForGood) {
  auto files = load();
  EXPECT_EQ(files.path(drive(), "1", folder_, "Groceries")->str(), "/persona/Keep/me/Groceries.md");
  EXPECT_EQ(files.path(drive(), "2", folder_, "Groceries")->str(), "/persona/Keep/me/Groceries (2).md");
  // save is called on an rvalue and uses the object up, so the test goes on with a freshly loaded
  // one.
  ASSERT_TRUE(std::move(files).save(drive()));

  auto again = load();
  EXPECT_EQ(again.path(drive(), "2", folder_, "Groceries")->str(), "/persona/Keep/me/Groceries (2).md");
  // The recorded path wins over the new title: key 1 stays at Groceries.md, so a renamed note
  // moves no file.
  EXPECT_EQ(again.path(drive(), "1", folder_, "Shopping list")->str(), "/persona/Keep/me/Groceries.md");
}

TEST_F(ItemFilesTest, FilesOnDiskBlockOrAreAdopted) {
  write_file(root() / "persona/Keep/me/Plans.md", "from an earlier import");
  // Differs from the title asked for below in case and in its combining accent, yet counts as the
  // same name, so that title gets (2).
  write_file(root() / "persona/Keep/me/CAFE\u0301.md", "");
  auto files = load();
  EXPECT_EQ(files.path(drive(), "a", folder_, "Plans")->str(), "/persona/Keep/me/Plans (2).md");
  EXPECT_EQ(files.path(drive(), "c", folder_, "caf\u00e9")->str(), "/persona/Keep/me/caf\u00e9 (2).md");
  write_file(root() / "persona/Keep/other/Plans.md", "from an earlier import");
  const auto other = path_of("/persona/Keep/other");
  // Adopting takes over a file that no item holds yet. Once b has Plans.md, d must go on to (2).
  EXPECT_EQ(files.path_adopting(drive(), "b", other, "Plans")->str(), "/persona/Keep/other/Plans.md");
  EXPECT_EQ(files.path_adopting(drive(), "d", other, "Plans")->str(), "/persona/Keep/other/Plans (2).md");
}

TEST_F(ItemFilesTest, LongTitlesAreCutBeforeTheNumber) {
  auto files = load();
  const std::string title(200, 'x');
  // The title is cut to 120 characters before the number is added, so two long titles with the
  // same start still get different names.
  EXPECT_EQ(files.path(drive(), "1", folder_, title)->name(), std::string(120, 'x') + ".md");
  EXPECT_EQ(files.path(drive(), "2", folder_, title)->name(), std::string(120, 'x') + " (2).md");
}

TEST_F(ItemFilesTest, ARunThatRecordsNothingLeavesTheStateAlone) {
  auto files = load();
  ASSERT_TRUE(files.path(drive(), "1", folder_, "A"));
  ASSERT_TRUE(std::move(files).save(drive()));
  const auto before = snapshot(root());
  auto again = load();
  // A known key with an unchanged path gives nothing new to record, so the save after it must
  // leave the tree as it was.
  ASSERT_TRUE(again.path(drive(), "1", folder_, "A"));
  ASSERT_TRUE(std::move(again).save(drive()));
  EXPECT_EQ(snapshot(root()), before);
}

TEST(KeepNotes, FirstWordsKeepEightWordsAndSixtyCharacters) {
  using ingest::keep::first_words;
  // White space shrinks to single spaces and the cut falls between words: the second text stops at
  // 57 characters because the next word would make 72. A single word longer than 60 is cut inside.
  const struct {
    std::string text;
    std::optional<std::string> title;
  } cases[] = {
      {"\n \r\nBuy milk, eggs and bread for the weekend at the farmers market",
       "Buy milk, eggs and bread for the weekend"},
      {"Internationalization considerations for the documentation infrastructure overhaul",
       "Internationalization considerations for the documentation"},
      {std::string(80, 'w'), std::string(60, 'w')},
      {"  \u00e9t\u00e9   \u00e0\tParis  ", "\u00e9t\u00e9 \u00e0 Paris"},
      {"\n  \n\t", std::nullopt},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(first_words(text), title) << text;
}

TEST(KeepNotes, TimestampsReadAsIntegersOrDecimalTexts) {
  using ingest::keep::note_from_json;
  const auto key = [](nlohmann::json value) {
    // The title alone makes the note acceptable, so "none" can only come from the timestamps.
    value["title"] = "t";
    const auto note = note_from_json(value, "n.json");
    return note ? note->key : std::string("none");
  };
  EXPECT_EQ(key({{"createdTimestampUsec", " +17 "}}), "created 17");
  EXPECT_EQ(key({{"createdTimestampUsec", "-5"}}), "created -5");
  EXPECT_EQ(key({{"createdTimestampUsec", 0}}), "created 0");
  // A fraction, or a number above the signed 64-bit range as on the next line, is no created time.
  // The edited time still dates the note, and the key falls back to the file name.
  EXPECT_EQ(key({{"createdTimestampUsec", 1.5e15}, {"userEditedTimestampUsec", 3}}), "file n.json");
  EXPECT_EQ(key({{"createdTimestampUsec", 18446744073709551615ull}, {"userEditedTimestampUsec", "9"}}), "file n.json");
  EXPECT_EQ(key({{"createdTimestampUsec", "12a"}}), "none");
  EXPECT_EQ(key({{"createdTimestampUsec", "99999999999999999999"}}), "none");
  EXPECT_FALSE(note_from_json({{"createdTimestampUsec", 1}}, "n.json"));  // no text, list or title
  EXPECT_FALSE(note_from_json(nlohmann::json::array(), "n.json"));
}

}  // namespace
}  // namespace pemrik_core::testing
