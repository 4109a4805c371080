/*
 * Compares the fixed prompt texts with their fixture files byte for byte, and checks that the note
 * for a question names the local day in English and lists the vaults.
 */
#include "pemrik_ask/system_text.hpp"

#include "ask_drive_fixture.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace pemrik_ask {
namespace {

TEST(SystemText, IsThePromptFixtureByteForByte) {
  EXPECT_EQ(kSystemText, testing::read_file(PEMRIK_TEST_DATA "/system_text.txt"));
  // Checked apart from the fixture, so a change made to both at once still shows.
  EXPECT_EQ(kSystemText.size(), 7154u);
  EXPECT_FALSE(kSystemText.ends_with('\n'));
  EXPECT_EQ(kNoDriveText, testing::read_file(PEMRIK_TEST_DATA "/no_drive_text.txt"));
  EXPECT_EQ(kNoDriveText.size(), 134u);
}

// Sets TZ (and LC_TIME) for one test and puts them back.
class LocalClock : public ::testing::Test {
protected:
  // Zone and locale belong to the whole process, so without this the next test would run with the
  // last ones set here.
  void TearDown() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::setlocale(LC_TIME, "C");
  }
  // `tzset` makes the C library take up the new `TZ`.
  static void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
};

TEST_F(LocalClock, TheNoteGivesTheLocalDayInEnglish) {
  const std::vector<std::string> vaults = {"personal", "work"};
  // 2026-04-30 22:30 UTC is already Friday 1 May in Berlin (UTC+2), still Thursday in UTC.
  const std::time_t late = 1777588200;
  zone("Europe/Berlin");
  // `setlocale` gives null when the locale isn't installed, and the check for English names would
  // then prove nothing.
  ASSERT_NE(std::setlocale(LC_TIME, "de_DE.UTF-8"), nullptr);  // names stay English whatever the locale
  EXPECT_EQ(question_note(vaults, late), "\n\n(Today is Friday, May 1, 2026. You can read these vaults: personal, work.)");
  zone("UTC");
  EXPECT_EQ(question_note(vaults, late), "\n\n(Today is Thursday, April 30, 2026. You can read these vaults: personal, work.)");
  zone("America/Los_Angeles");
  EXPECT_EQ(question_note({}, late), "\n\n(Today is Thursday, April 30, 2026. You can read these vaults: .)");
  // Three days after Thursday 30 April is Sunday 3 May. Vault names are written as given, and an
  // empty list leaves the gap seen above.
  EXPECT_EQ(question_note(std::vector<std::string>{"ghost"}, late + 86400 * 3),
            "\n\n(Today is Sunday, May 3, 2026. You can read these vaults: ghost.)");
}

}  // namespace
}  // namespace pemrik_ask
