/*
 * Checks how storage modes are stored, looked up, cleared and moved along with their items. Modes
 * are set through the storage tool, which saves them in one JSON file in the program folder, and
 * lookups through mode_of must give the answer that file currently holds. The tests therefore go
 * both ways: they set modes and compare the saved text, or write the file by hand and look modes
 * up. The fixture's small tree supplies items of known size, so the totals per mode can be checked
 * as exact byte counts.
 */
#include "pemrik_core/modes.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/tools/storage.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pemrik_core::modes {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

// Takes the parse result without checking it, so text must be a valid path.
VPath path(std::string_view text) { return *vpath::parse(text); }

class ModesTest : public DriveTest {
protected:
  // The text lengths are the file sizes the totals tests rely on: 5 + 10 + 3 + 1 = 19 bytes under
  // /Work. /Personal stays empty, as the destination for moves.
  void SetUp() override {
    DriveTest::SetUp();
    testing::write_file(root() / "Work/b.txt", "12345");
    testing::write_file(root() / "Work/Secret/a.txt", "1234567890");
    testing::write_file(root() / "Work/Old/c.txt", "123");
    testing::write_file(root() / "Work/Current/d.txt", "1");
    fs::create_directories(root() / "Personal");
  }
  fs::path file() const { return drive().program_folder() / "modes.json"; }
  // Dereferences the lookup result, so it fits only tests with a readable settings file; the
  // damaged file test calls mode_of itself.
  Mode mode(std::string_view text) { return *mode_of(drive(), path(text)); }
  // ASSERT_TRUE returns only from this helper, so after a failure here the calling test still runs
  // on.
  void set(std::string_view text, Mode m) {
    auto ok = tools::set_mode(drive(), text, m);
    ASSERT_TRUE(ok) << ok.error().message();
  }
};

TEST_F(ModesTest, WithoutSettingsEverythingIsActive) {
  EXPECT_EQ(mode("/Work/Secret/a.txt"), Mode::Active);
  // Having no settings is an empty list and not an error.
  EXPECT_TRUE(settings_below(drive(), VPath{})->empty());
  EXPECT_EQ(*tools::totals(drive(), "/Work"), (tools::Totals{19, 0, 0}));
}

TEST_F(ModesTest, NearestSettingDecidesAndFoldsLetterCase) {
  set("/Work", Mode::Archive);
  set("/Work/Secret", Mode::Excluded);
  EXPECT_EQ(mode("/Work/Secret/a.txt"), Mode::Excluded);
  EXPECT_EQ(mode("/work/secret/a.txt"), Mode::Excluded);
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Archive);
  // SetUp creates no notes.txt: a mode comes from the settings alone, whether or not the item
  // exists.
  EXPECT_EQ(mode("/work/notes.txt"), Mode::Archive);
  EXPECT_EQ(mode("/Personal"), Mode::Active);
  EXPECT_EQ(testing::read_file(file()),
            "[\n  {\n    \"path\": \"/Work\",\n    \"mode\": \"archive\"\n  },\n"
            "  {\n    \"path\": \"/Work/Secret\",\n    \"mode\": \"excluded\"\n  }\n]");
  // The totals are in the order active, archive, excluded. Secret's 10 bytes are excluded, and the
  // other 5 + 3 + 1 = 9 take the archive mode of /Work.
  EXPECT_EQ(*tools::totals(drive(), "/Work"), (tools::Totals{0, 9, 10}));
  EXPECT_EQ(*tools::totals(drive(), "/Work/Secret/a.txt"), (tools::Totals{0, 0, 10}));

  set("/Work", Mode::Archive);  // a setting above replaces those below it
  EXPECT_EQ(mode("/Work/Secret/a.txt"), Mode::Archive);
  set("/Work/Current", Mode::Active);  // kept as a setting of its own under the archived folder
  EXPECT_EQ(mode("/Work/Current"), Mode::Active);
  EXPECT_EQ(mode("/Work/Secret/a.txt"), Mode::Archive);
  set("/Work", Mode::Active);
  // Active is what applies without settings, so with nothing above /Work it needs no entry, and
  // the entry for /Work/Current goes as well.
  EXPECT_EQ(testing::read_file(file()), "[]");
}

TEST_F(ModesTest, HandEditsAreNoticedAndTheLaterOfTwoSpellingsWins) {
  // This lookup comes before the file is written, so an answer remembered from it would show up as
  // a wrong mode below.
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Active);
  testing::write_file(file(), R"([{"path":"/Work","mode":"archive"},{"path":"/work","mode":"excluded"}])");
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Excluded);
  testing::write_file(file(), "[]");
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Active);
}

// During a call the file is looked at from the drive's folder the call holds: it is the same
// file its whole path names, with a link in its place followed as that path follows it.
TEST_F(ModesTest, DuringACallHandEditsAndLinksAreSeenAsByTheWholePath) {
  files::HeldRoot held(root());
  // Makes sure the drive's root really counts as held; otherwise the lookups below would not test
  // the held folder.
  ASSERT_GE(files::HeldRoot::descriptor_of(drive().root()), 0);
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Active);
  testing::write_file(file(), R"([{"path":"/Work","mode":"archive"}])");
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Archive);
  const fs::path elsewhere = root() / "Personal/kept modes.json";
  testing::write_file(elsewhere, R"([{"path":"/Work","mode":"excluded"}])");
  fs::remove(file());
  fs::create_symlink(elsewhere, file());
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Excluded);
  fs::remove(file());
  EXPECT_EQ(mode("/Work/b.txt"), Mode::Active);
}

TEST_F(ModesTest, DamagedFilesFailEveryLookup) {
  struct Case { const char* text; const char* message; };
  // The messages are compared by their beginning, as the parser may add details after it. A bad
  // path is reported by its own error, without the settings prefix.
  for (const Case& c : std::vector<Case>{
           {R"([{"path":"/Work"}])", "invalid settings: Couldn't read storage modes: missing field \"mode\""},
           {R"([{"path":"/Work","mode":"hidden"}])", "invalid settings: Couldn't read storage modes: unknown mode"},
           {"[", "invalid settings: Couldn't read storage modes: parse error at line 1, column 2"},
           {R"([{"path":"/a/../b","mode":"archive"}])", "invalid path \"/a/../b\""}}) {
    testing::write_file(file(), c.text);
    auto looked = mode_of(drive(), path("/Work"));
    ASSERT_FALSE(looked) << c.text;
    EXPECT_TRUE(looked.error().message().starts_with(c.message)) << looked.error().message();
  }
}

TEST_F(ModesTest, SettingAModeNeedsTheItemAndIsLogged) {
  EXPECT_TRUE(tools::set_mode(drive(), "/Work/Missing", Mode::Archive).error().is<error::NotFound>());
  // A refused call must not leave even an empty settings file behind.
  EXPECT_FALSE(fs::exists(file()));
  set("/work/old", Mode::Archive);  // stored as spelled on disk
  set("/Work/Old", Mode::Active);
  auto events = activity::read(drive());
  ASSERT_TRUE(events);
  // Two events for three calls: the one that failed is not logged. They are read back oldest
  // first.
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].detail, "Archived /Work/Old");
  EXPECT_EQ((*events)[1].detail, "Cleared storage settings for /Work/Old");
  EXPECT_EQ((*events)[1].tool, "storage_mode");
  EXPECT_EQ((*events)[1].paths, std::vector<std::string>{"/Work/Old"});
}

TEST_F(ModesTest, ForgetAlwaysSaves) {
  // There is no setting to remove and no file yet, but the empty list is written all the same.
  ASSERT_TRUE(forget(drive(), path("/Work")));
  EXPECT_EQ(testing::read_file(file()), "[]");
}

TEST_F(ModesTest, RelocateCarriesSettingsWithTheItem) {
  set("/Work", Mode::Archive);
  // /Work/Old has no entry of its own and gets Archive from /Work. Under /Personal it would turn
  // active, so relocate has to add an entry for the new path.
  auto moved = relocate(drive(), path("/Work/Old"), path("/Personal/Old"), [&]() -> Status {
    fs::rename(root() / "Work/Old", root() / "Personal/Old");
    return {};
  });
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(mode("/Personal/Old/c.txt"), Mode::Archive);  // its inherited mode became its own

  set("/Work/Secret", Mode::Excluded);
  // The saved text ends in a newline and a bracket. Cutting those two characters reopens the list,
  // so a leftover entry for the destination can be appended.
  testing::write_file(file(), testing::read_file(file()).substr(0, testing::read_file(file()).size() - 2) +
                                  R"(,{"path":"/Personal/Secret","mode":"archive"}])");
  // The callback moves nothing and only reports success, so just the settings are tested. The mode
  // that arrives must replace the leftover entry, not stand beside it.
  ASSERT_TRUE(relocate(drive(), path("/Work/Secret"), path("/Personal/Secret"), [] { return Status{}; }));
  const auto after = load(drive());
  ASSERT_TRUE(after);
  EXPECT_EQ(effective(**after, path("/Personal/Secret")), Mode::Excluded);
  EXPECT_EQ(std::count_if((*after)->begin(), (*after)->end(),
                          [](const auto& s) { return s.first == path("/Personal/Secret"); }),
            1);

  // b.txt inherits Archive, so a successful move would add an entry. The unchanged text thus shows
  // that a failed move saves nothing.
  const std::string before = testing::read_file(file());
  auto failed = relocate(drive(), path("/Work/b.txt"), path("/Personal/b.txt"),
                         [] { return Status(fail(error::Io{{}, "disk full"})); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk full");
  EXPECT_EQ(testing::read_file(file()), before);
}

TEST_F(ModesTest, RenamingOnlyTheLetterCaseKeepsTheNewSpelling) {
  set("/Work/Secret", Mode::Excluded);
  ASSERT_TRUE(relocate(drive(), path("/Work"), path("/work"), [] { return Status{}; }));
  auto settings = load(drive());
  ASSERT_TRUE(settings);
  // A second entry would mean the old spelling was left behind.
  ASSERT_EQ((*settings)->size(), 1u);
  EXPECT_EQ((*settings)->front().first, path("/work/Secret"));
}

TEST_F(ModesTest, TwoProcessesSettingTwoHundredEachLoseNone) {
  // set_mode refuses missing items, so all the folders must exist before the processes start.
  for (int child = 0; child < 2; ++child)
    for (int i = 0; i < 200; ++i) fs::create_directories(root() / fmt::format("Work/p{}/f{}", child, i));
  // Failure goes back as the return value, because a failed assertion in another process would not
  // be recorded in this one.
  ASSERT_TRUE(testing::in_processes(2, [&](int child) {
    for (int i = 0; i < 200; ++i)
      if (!tools::set_mode(drive(), fmt::format("/Work/p{}/f{}", child, i), i % 2 ? Mode::Archive : Mode::Excluded))
        return false;
    return true;
  }));
  auto settings = load(drive());
  ASSERT_TRUE(settings);
  // All 400 paths are different, none lies below another and none is set to Active, so no call may
  // replace or clear another's entry. A smaller count means one process overwrote the other's
  // save.
  EXPECT_EQ((*settings)->size(), 400u);
}

}  // namespace
}  // namespace pemrik_core::modes
