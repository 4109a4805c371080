/*
 * Tests the persona vault and the text about the user that is added to a question. The first part
 * runs ensure() on drives in different states and checks which about-me file ends up where. The
 * second writes that file and compares the block made from it: comments stripped, lines tidied,
 * length limited, and left out for an app that may not read the file.
 */
#include "pemrik_core/persona.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/modes.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::persona {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;
using testing::TempFolder;

constexpr std::string_view kHeading = "\n\n[What the user wrote about themselves, in /persona/about-me.md]\n";
constexpr std::string_view kRestLeftOut = "\n[\u2026the rest of the file is left out: it's longer than fits]";

TEST(PersonaEnsure, PutsPersonaFirstOnceAndTakesOverTheOldAboutMe) {
  TempFolder folder;
  auto drive = Drive::init(folder.path());  // default settings: the personal vault
  ASSERT_TRUE(drive);
  ASSERT_TRUE(drive->add_vault("Work"));
  testing::write_file(folder.path() / "personal/about-me.md", "# Me\n- Lives in Lisbon\n");
  ASSERT_TRUE(ensure(*drive));
  auto settings = drive->config();
  ASSERT_TRUE(settings);
  // Persona is put in front of the personal and work vaults, which keep their order.
  ASSERT_EQ(settings->vault.size(), 3u);
  EXPECT_EQ(settings->vault[0].id, "persona");
  EXPECT_EQ(settings->vault[1].id, "personal");
  EXPECT_EQ(testing::read_file(folder.path() / "persona/about-me.md"), "# Me\n- Lives in Lisbon\n");
  // The old file is moved, not copied, so there is just one to edit.
  EXPECT_FALSE(fs::exists(folder.path() / "personal/about-me.md"));
  EXPECT_TRUE(fs::is_directory(folder.path() / "persona/memory"));

  const std::string before = testing::read_file(drive->config_file());
  const auto stamp = fs::last_write_time(drive->config_file());
  ASSERT_TRUE(ensure(*drive));
  EXPECT_EQ(testing::read_file(drive->config_file()), before);
  // The time is compared as well as the text, since writing the same settings again would leave
  // the bytes equal. A second ensure() must not touch the file.
  EXPECT_EQ(fs::last_write_time(drive->config_file()), stamp);
}

TEST_F(DriveTest, EnsureLeavesBothAboutMeFilesAloneWhenBothExist) {
  testing::write_file(root() / "persona/about-me.md", "mine");
  testing::write_file(root() / "personal/about-me.md", "old");
  ASSERT_TRUE(ensure(drive()));
  EXPECT_EQ(testing::read_file(root() / "persona/about-me.md"), "mine");
  EXPECT_EQ(testing::read_file(root() / "personal/about-me.md"), "old");
}

TEST_F(DriveTest, EnsureWritesTheTemplateWhenTheOldFileIsNoFile) {
  // First a folder stands in the old file's place, then a symbolic link.
  for (bool as_link : {false, true}) {
    fs::remove(root() / "persona/about-me.md");
    // Clears what the round before left behind. The link of the second round needs a free name.
    fs::remove_all(root() / "personal");
    if (as_link) {
      testing::write_file(root() / "elsewhere.md", "linked");
      fs::create_directories(root() / "personal");
      fs::create_symlink(root() / "elsewhere.md", root() / "personal/about-me.md");
    } else {
      fs::create_directories(root() / "personal/about-me.md");
    }
    ASSERT_TRUE(ensure(drive()));
    EXPECT_EQ(testing::read_file(root() / "persona/about-me.md"), kTemplate) << as_link;
    // What isn't a plain file stays where it was instead of being moved into the persona vault.
    EXPECT_TRUE(fs::exists(root() / "personal/about-me.md")) << as_link;
  }
}

class ForQuestionTest : public DriveTest {
protected:
  void write(std::string_view text) { testing::write_file(root() / "persona/about-me.md", text); }
  std::string block() { return for_question(drive(), Access::owner()); }
  Access app(std::string_view allowed) {
    return Access::of_app({"scout", "Scout", {*vpath::parse(allowed)}, {}});
  }
};

TEST_F(ForQuestionTest, TemplateAloneGivesNothing) { EXPECT_EQ(block(), ""); }

TEST_F(ForQuestionTest, StripsCommentsAndTidiesLines) {
  write("## Now\n- Lives in Lisbon\n");
  EXPECT_EQ(block(), std::string(kHeading) + "## Now\n- Lives in Lisbon");
  // The comment's own line disappears, the spaces after "# Me" are cut, and three blank lines
  // become one. Taking "<!-- x -->" out of a line leaves the spaces on both sides, hence "b  c". A
  // comment that is never closed swallows the rest.
  write("<!-- note -->\n# Me   \n- a\n\n\n\n- b <!-- x --> c\n<!-- open");
  EXPECT_EQ(block(), std::string(kHeading) + "# Me\n- a\n\n- b  c");
  // Headings with nothing below them say nothing about the user, so there is no block at all.
  write("# Only\n<!-- x -->\n## Headings\n");
  EXPECT_EQ(block(), "");
}

TEST_F(ForQuestionTest, CutsAtEightThousandCharacters) {
  // 100 lines of 80 characters with their line feeds: exactly 8000 after tidying.
  std::string exact;
  for (int i = 0; i < 100; ++i) exact += std::string(79, 'e') + "\n";
  write(exact);
  EXPECT_EQ(block(), std::string(kHeading) + exact.substr(0, exact.size() - 1));
  // 7999 characters, the é and a line feed make 8001, one too many. The é is the 8000th and is
  // kept although it takes two bytes in UTF-8, so characters are counted, not bytes.
  const std::string longer = exact.substr(0, exact.size() - 1) + "\u00e9\n";
  write(longer);
  EXPECT_EQ(block(), std::string(kHeading) + longer.substr(0, longer.size() - 1) + std::string(kRestLeftOut));
  std::string many;
  // 450 lines of 7 characters are only 3150, far below 8000, and still the end is left out, so the
  // character limit isn't the only one.
  for (int i = 0; i < 450; ++i) many += "- fact\n";
  write(many);
  EXPECT_TRUE(block().ends_with(kRestLeftOut));
}

TEST_F(ForQuestionTest, NeedsTheRightToReadTheFile) {
  write("- fact\n");
  EXPECT_EQ(for_question(drive(), app("/work")), "");
  EXPECT_NE(for_question(drive(), app("/persona")), "");
  // Archiving the file doesn't hide it from an app that may read it; excluding it does.
  ASSERT_TRUE(tools::set_mode(drive(), "/persona/about-me.md", modes::Mode::Archive));
  EXPECT_NE(for_question(drive(), app("/persona")), "");
  ASSERT_TRUE(tools::set_mode(drive(), "/persona/about-me.md", modes::Mode::Excluded));
  EXPECT_EQ(for_question(drive(), app("/persona")), "");
  // The owner still gets the block, since exclusion applies to apps.
  EXPECT_NE(block(), "");
}

}  // namespace
}  // namespace pemrik_core::persona
