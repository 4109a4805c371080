/*
 * Exercises a drive on real folders and compares what its methods report with what lies on disk
 * afterwards: listings, permission bits and file text. Tests that make or open drives themselves
 * begin with an empty TempFolder, while the DriveTest ones begin with a ready drive reached
 * through drive() and root(), whose settings already hold the persona vault. The settings file is
 * the state they share: vault and link changes go through it, a drive counts as open while it
 * exists, and its stamp shows that it changed. The later tests turn to the atomic write and the
 * file lock, then use child processes to show that saves survive kills and competing writers.
 */
#include "pemrik_core/drive.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/persona.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/state.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <random>
#include <sys/stat.h>

namespace pemrik_core::drive {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;
using testing::TempFolder;

// Masking with 0777 drops the file type and the setuid, setgid and sticky bits, so results compare
// directly with values such as 0600. The struct starts zeroed so that a failed stat does not hand
// back leftover stack bytes.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// The umask can be read only by setting it, so it is cleared for a moment and put back at once. It
// belongs to the whole process: a file made by another thread in between would get no masking.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The listing reaches into subfolders, so leftovers beside the settings or deep in the program's
// folder are found too. ".partial" may stand anywhere in the name, while ".tmp" must end it.
std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& name : testing::listing(folder))
    if (name.ends_with(".tmp") || name.find(".partial") != std::string::npos) out.push_back(name);
  return out;
}

// The listing is compared whole, so a file newly added to drive creation fails here until it is
// listed.
TEST(NewDrive, HoldsExactlyTheSettingsPersonaVaultAboutMeAndMemory) {
  TempFolder folder;
  auto drive = Drive::create(folder.path() / "Pemrik");
  ASSERT_TRUE(drive) << drive.error().message();
  const fs::path root = folder.path() / "Pemrik";
  EXPECT_EQ(testing::listing(root),
            (std::vector<std::string>{".pemrik/", ".pemrik/config.lock", ".pemrik/config.toml", "persona/",
                                      "persona/about-me.md", "persona/memory/"}));
  auto settings = drive->config();
  ASSERT_TRUE(settings) << settings.error().message();
  // Stops the test before vault[0] is read from a list that might be empty.
  ASSERT_EQ(settings->vault.size(), 1u);
  EXPECT_EQ(settings->vault[0], persona::vault());
  EXPECT_EQ(settings->vault[0].name, "Persona");

  const std::string about_me = testing::read_file(root / "persona/about-me.md");
  EXPECT_EQ(about_me, persona::kTemplate);
  // Equality with kTemplate would hold whatever the template said, so its line count, opening and
  // last heading are pinned separately.
  EXPECT_EQ(std::count(about_me.begin(), about_me.end(), '\n'), 15);
  EXPECT_TRUE(about_me.starts_with("# About me\n\n<!-- Facts about you"));
  EXPECT_TRUE(about_me.ends_with("\n## Preferences\n"));

  // Under a common umask of 022, default creation would give 0755 and 0644, so these two modes
  // have to be set on purpose.
  EXPECT_EQ(mode_of(root / ".pemrik"), 0700u);
  EXPECT_EQ(mode_of(root / ".pemrik/config.toml"), 0600u);
}

// Runs through the different writers one after another (settings, removed marks, modes, source
// state) and looks once at the end, since a leftover from an earlier step would still be lying
// there.
TEST_F(DriveTest, SavesLeaveNoTemporaryFileBehind) {
  auto work = drive().add_vault("Work");
  ASSERT_TRUE(work);
  ASSERT_TRUE(removed::mark(drive(), *vpath::parse("/work/old")));
  ASSERT_TRUE(tools::set_mode(drive(), "/" + work->id, modes::Mode::Archive));
  auto source = state::SourceState::load(drive(), "notes");
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->record(drive(), "notes", "a", {"/work/a.md", std::nullopt}));
  ASSERT_TRUE(source->save(drive(), "notes"));
  ASSERT_TRUE(drive().add_vault("Family"));
  ASSERT_TRUE(drive().delete_vault("family"));
  auto settings = drive().config();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(drive().save_config(*settings));
  // front() needs a non-empty list, which holds here because gtest evaluates the streamed message
  // only when the expectation fails.
  EXPECT_TRUE(temporary_files(root()).empty()) << temporary_files(root()).front();
}

TEST(OpenDrive, RefusesFoldersThatAreNoDrive) {
  TempFolder folder;
  // config.toml is made as a directory here, so a check for mere existence would wrongly accept
  // this folder as a drive.
  fs::create_directories(folder.path() / "real/.pemrik/config.toml");
  fs::create_symlink(folder.path() / "real", folder.path() / "link");

  auto missing = Drive::open(folder.path() / "nothing-here");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::NotADrive>());

  // A folder named config.toml does not make a drive; the message names the resolved root.
  auto folder_settings = Drive::open(folder.path() / "x/../link/.");
  ASSERT_FALSE(folder_settings);
  // "x" does not exist, so "x/.." has to be dropped by text alone: "x/../link/." becomes "link",
  // which then leads to "real".
  EXPECT_EQ(folder_settings.error(), Error(error::NotADrive{(folder.path() / "real").string()}));

  auto empty = Drive::open("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "cannot make an empty path absolute");
}

// Only the last component is followed when it is a link. "Pemrik" becomes "target", but
// "early/inner" keeps "early", because the link sits in the middle of the path.
TEST(RealRoot, NormalisesAndResolvesOnlyAFinalLink) {
  TempFolder folder;
  const fs::path base = folder.path();
  fs::create_directories(base / "target");
  fs::create_symlink(base / "target", base / "Pemrik");
  fs::create_directories(base / "real/inner");
  fs::create_symlink(base / "real", base / "early");

  // "Other" was not created: a root that does not exist yet is still normalised instead of
  // failing.
  EXPECT_EQ(*real_root(base / "x/../Other/."), base / "Other");
  EXPECT_EQ(*real_root(base / "Pemrik"), base / "target");
  EXPECT_EQ(*real_root(base / "early/inner"), base / "early/inner");
  EXPECT_EQ(encrypted_image("/nowhere/me/Pemrik"), fs::path("/nowhere/me/Pemrik.encrypted"));
  // "/" has no last name to put ".encrypted" after, so the name "Pemrik" is used.
  EXPECT_EQ(encrypted_image("/"), fs::path("/Pemrik.encrypted"));
}

// The steps build on each other: with no image the ".encrypted" name is the answer, an existing
// ".sparsebundle" takes its place, and once both exist ".encrypted" wins again.
TEST(DrivePaths, AnImageUnderTheEarlierNameIsStillTheDrivesImage) {
  TempFolder folder;
  const fs::path root = folder.path() / "My drive";
  EXPECT_EQ(encrypted_image(root), folder.path() / "My drive.encrypted");
  fs::create_directories(folder.path() / "My drive.sparsebundle");
  EXPECT_EQ(encrypted_image(root), folder.path() / "My drive.sparsebundle");
  fs::create_directories(folder.path() / "My drive.encrypted");
  EXPECT_EQ(encrypted_image(root), folder.path() / "My drive.encrypted");
}

TEST(InitDrive, TwiceKeepsTheSettingsAndRemakesVaultFolders) {
  TempFolder folder;
  auto first = Drive::init(folder.path());
  ASSERT_TRUE(first) << first.error().message();
  const std::string settings = testing::read_file(first->config_file());
  // The second init finds settings already there but must still go through the vault folders.
  // Returning early on the existing file would leave this one missing.
  fs::remove_all(folder.path() / "personal");
  auto second = Drive::init(folder.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(testing::read_file(second->config_file()), settings);
  EXPECT_TRUE(fs::is_directory(folder.path() / "personal"));
}

TEST(InitDrive, RefusesBesideAnEncryptedImage) {
  TempFolder folder;
  fs::create_directories(folder.path() / "Drive");
  fs::create_directories(folder.path() / "Drive.encrypted");
  fs::create_directories(folder.path() / "Old");
  fs::create_directories(folder.path() / "Old.sparsebundle");
  // init and create share a signature, so one loop covers both of them against both image names,
  // four refusals in all.
  for (auto make : {&Drive::init, &Drive::create})
    for (const char* name : {"Drive", "Old"}) {
      auto drive = make(folder.path() / name);
      ASSERT_FALSE(drive) << name;
      EXPECT_EQ(drive.error().message(), std::string("invalid settings: ") + std::string(kEncryptedDriveHere));
    }
  // The refusal has to come before anything is written, or a plain drive would have been started
  // next to the encrypted one.
  EXPECT_FALSE(fs::exists(folder.path() / "Drive/.pemrik/config.toml"));
}

TEST_F(DriveTest, CreateOnAnExistingDriveKeepsItsSettings) {
  // The extra vault makes these settings differ from a fresh drive's, so a create that wrote its
  // defaults over them would be noticed.
  ASSERT_TRUE(drive().add_vault("Work"));
  const std::string before = testing::read_file(drive().config_file());
  auto again = Drive::create(root());
  ASSERT_TRUE(again);
  EXPECT_EQ(testing::read_file(drive().config_file()), before);
}

TEST_F(DriveTest, VaultsAreAddedAndDeletedWithTheirFolders) {
  auto work = drive().add_vault("Work");
  ASSERT_TRUE(work) << work.error().message();
  EXPECT_TRUE(fs::is_directory(root() / work->id));
  testing::write_file(root() / work->id / "plan.md", "x");
  // Stands in for cached text of a file in the vault. It lives under the program folder, outside
  // the vault's own folder, so deleting a vault has to clear two places.
  testing::write_file(drive().program_folder() / "text" / work->id / "a.pdf.txt", "x");

  auto removed = drive().delete_vault(work->id);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(removed->id, work->id);
  EXPECT_FALSE(fs::exists(root() / work->id));
  EXPECT_FALSE(fs::exists(drive().program_folder() / "text" / work->id));
  EXPECT_EQ(drive().config()->vault_for(work->id), nullptr);

  // A vault whose folder went by hand still leaves the settings.
  auto family = drive().add_vault("Family");
  ASSERT_TRUE(family);
  fs::remove_all(root() / family->id);
  EXPECT_TRUE(drive().delete_vault(family->id));
}

TEST_F(DriveTest, PersonaVaultAlwaysStays) {
  auto refused = drive().delete_vault("persona");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid settings: Persona always stays: it's who you are, for Ask and your AI apps");
  // Only the exact id is refused by that check; "Persona" is simply no vault.
  auto other = drive().delete_vault("Persona");
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().message(), refused.error().message());
  // A refusal that came after the folder was removed would still return the right message, so the
  // file itself is checked.
  EXPECT_TRUE(fs::exists(root() / "persona/about-me.md"));
}

TEST_F(DriveTest, ChangesStopOnceTheDriveIsClosed) {
  const std::string settings = testing::read_file(drive().config_file());
  // Whether a drive is open follows from its settings file being there, so removing that file
  // closes it.
  fs::remove(drive().config_file());
  EXPECT_FALSE(drive().is_open());
  // Neither a "work" vault nor a link "x" exists, so getting Closed instead of a not-found error
  // shows that the open check comes before the lookup.
  for (auto result : {drive().add_vault("Work").error(), drive().delete_vault("work").error(),
                      drive().remove_link("persona", "x", false).error()})
    EXPECT_TRUE(result.is<error::Closed>()) << result.debug();
  testing::write_file(drive().config_file(), settings);
  // The same Drive object is open again once the file is back: the answer is looked up afresh, not
  // remembered.
  EXPECT_TRUE(drive().is_open());
}

// A drive opened for one request sees one reading of the settings throughout, however the
// file changes meanwhile; a plain drive and the next request see the change, and a change
// made through the held drive starts from the file as it is then.
TEST_F(DriveTest, ADriveOpenedForOneRequestKeepsItsOneReading) {
  auto held = Drive::open_reading_settings(root());
  ASSERT_TRUE(held) << held.error().message();
  const auto stamp = held->settings_stamp();
  ASSERT_TRUE(stamp);
  edit([](config::Config& settings) { ASSERT_TRUE(settings.add_vault("Work")); });

  // Both loop elements are copies of the held drive, so the reading has to travel with a copy
  // instead of being taken again from the changed file.
  for (const Drive& copy : {*held, Drive(*held)}) {
    EXPECT_EQ(copy.config()->vault.size(), 1u);
    EXPECT_EQ((*copy.settings())->vault.size(), 1u);
    EXPECT_EQ(copy.settings_reading()->settings, *copy.settings());
    EXPECT_EQ(copy.settings_stamp(), stamp);
  }
  EXPECT_EQ(drive().config()->vault.size(), 2u);
  EXPECT_NE(drive().settings_stamp(), stamp);
  EXPECT_EQ(Drive::open_reading_settings(root())->config()->vault.size(), 2u);

  // The held reading has one vault and the file has two. Starting from the file gives three;
  // starting from the held reading would save two and lose "Work".
  ASSERT_TRUE(held->add_vault("Travel"));
  EXPECT_EQ(drive().config()->vault.size(), 3u);

  // A reading that failed is the answer of every read through that drive.
  testing::write_file(drive().config_file(), "version = \n");
  auto broken = Drive::open_reading_settings(root());
  // Settings that cannot be parsed do not stop the drive from opening; the error comes with the
  // first read. A missing file, further down, fails the opening itself.
  ASSERT_TRUE(broken);
  ASSERT_FALSE(broken->config());
  EXPECT_EQ(broken->settings().error(), broken->config().error());
  EXPECT_TRUE(broken->config().error().message().starts_with("invalid settings: "));
  fs::remove(drive().config_file());
  EXPECT_TRUE(Drive::open_reading_settings(root()).error().is<error::NotADrive>());
}

// Drives of two roots opened in turn on one thread (as a server's calls open them) each
// keep their own folders, copies too.
TEST(OpenDrive, DrivesOfTwoRootsKeepTheirOwnPaths) {
  TempFolder folder;
  std::vector<Drive> drives;
  // "one" comes back after "two", so paths remembered from the most recently opened root would
  // show up as wrong.
  for (const char* name : {"one", "two", "one"}) {
    auto made = Drive::init(folder.path() / name);
    ASSERT_TRUE(made) << made.error().message();
    drives.push_back(Drive(*Drive::open_reading_settings(made->root())));
  }
  // The paths are compared only after the three drives have been opened, and through further
  // copies, so a later opening had its chance to disturb an earlier drive.
  for (const auto& [drive, name] : std::vector<std::pair<Drive, std::string>>{
           {drives[0], "one"}, {drives[1], "two"}, {drives[2], "one"}}) {
    const fs::path root = folder.path() / name;
    EXPECT_EQ(drive.root(), root);
    EXPECT_EQ(drive.program_folder(), root / ".pemrik");
    EXPECT_EQ(drive.config_file(), root / ".pemrik" / "config.toml");
    EXPECT_EQ(drive.state_dir(), root / ".pemrik" / "state");
    EXPECT_TRUE(drive.settings_stamp());
  }
}

TEST_F(DriveTest, LinksAreRemovedByNameAndAddedOnlyOnceTheLinkRulesAreInstalled) {
  // The link is put straight into the settings because add_link refuses while no rules are
  // installed, as checked below.
  edit([](config::Config& settings) {
    settings.link.push_back({config::LinkKind::Folder, "persona", "Docs", "/srv/docs", std::nullopt});
  });
  auto missing = drive().remove_link("persona", "Other", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: no link called \"Other\" in persona");
  // "  docs " finds "Docs": surrounding spaces and letter case do not count when a link is looked
  // up by name.
  ASSERT_TRUE(drive().remove_link("persona", "  docs ", false));
  EXPECT_TRUE(drive().config()->link.empty());

  config::Link link{config::LinkKind::Folder, "persona", "Docs", "/srv/docs", std::nullopt};
  EXPECT_TRUE(drive().add_link(link).error().is<error::Config>());
  // The rule returns the link to be stored, not a yes or no. Changing the name shows that its
  // result is saved and not the proposed link.
  set_link_rules({[](const Drive&, const config::Config&, const config::Link& proposed) -> Result<config::Link> {
                    config::Link stored = proposed;
                    stored.name = "Docs (checked)";
                    return stored;
                  },
                  nullptr});
  auto stored = drive().add_link(link);
  // The rules are set for the process, not for one drive. They are cleared before the ASSERT
  // because a failing ASSERT leaves the test at once and would pass them on to later tests.
  set_link_rules({});
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(drive().config()->link.at(0).name, "Docs (checked)");
}

// ".txt" is added after the existing extension instead of replacing it, so "b.pdf" and a "b.docx"
// beside it keep separate texts.
TEST_F(DriveTest, CachedTextSitsBesideTheDrivePath) {
  const fs::path text = drive().program_folder() / "text";
  EXPECT_EQ(drive().text_path(*vpath::parse("/a/b.pdf")), text / "a/b.pdf.txt");
  EXPECT_EQ(drive().text_path(*vpath::parse("/notes/plan")), text / "notes/plan.txt");
  // An empty path has no name to extend, so the ending lands on the "text" folder's own name.
  EXPECT_EQ(drive().text_path(VPath{}), drive().program_folder() / "text.txt");
}

TEST(WriteAtomic, CreatesFoldersWritesEmptyFilesAndLeavesNoTemporary) {
  TempFolder folder;
  const fs::path target = folder.path() / "new/deeper/file.json";
  ASSERT_TRUE(files::write_atomic(target, ""));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  // Replacing a file with Private also tightens its mode, whatever the first write had given it.
  ASSERT_TRUE(files::write_atomic(target, "second", files::Privacy::Private));
  EXPECT_EQ(testing::read_file(target), "second");
  EXPECT_EQ(mode_of(target), 0600u);
  // The exact listing shows that neither of the two writes left its temporary file beside the
  // target.
  EXPECT_EQ(testing::listing(folder.path() / "new/deeper"), std::vector<std::string>{"file.json"});

  // Inside the program's own folder files and folders are private; vault content is not.
  ASSERT_TRUE(files::write_atomic(folder.path() / "drive/.pemrik/text/v/a.pdf.txt", "x"));
  ASSERT_TRUE(files::write_atomic(folder.path() / "drive/v/a.md", "x"));
  EXPECT_EQ(mode_of(folder.path() / "drive/.pemrik/text/v"), 0700u);
  EXPECT_EQ(mode_of(folder.path() / "drive/.pemrik/text/v/a.pdf.txt"), 0600u);
  // Computed from the umask because ordinary content follows the user's setting: 022 gives 0644
  // here and 0755 for the folder below. No privacy was passed in these two writes, so the path
  // alone decided.
  EXPECT_EQ(mode_of(folder.path() / "drive/v/a.md"), 0666u & ~current_umask());
  EXPECT_EQ(mode_of(folder.path() / "drive"), 0777u & ~current_umask());
}

TEST(FileLockTest, ExcludesOtherHoldersAndWaitsOnlyAsLongAsAsked) {
  TempFolder folder;
  const fs::path lock = folder.path() / "x.lock";
  auto held = files::FileLock::exclusive(lock);
  ASSERT_TRUE(held);
  // Another process cannot take it meanwhile, and gives up after its patience.
  EXPECT_TRUE(testing::in_processes(1, [&](int) {
    // Running out of patience is not an error: the call succeeds with an empty optional, and a
    // real failure would make the first half false.
    auto other = files::FileLock::exclusive_within(lock, std::chrono::milliseconds(50));
    return other && !*other;
  }));
  { auto released = std::move(*held); }
  // The braces above moved the lock into a local object, whose destruction released it, so the
  // same request now gets it.
  EXPECT_TRUE(testing::in_processes(1, [&](int) {
    auto other = files::FileLock::exclusive_within(lock, std::chrono::milliseconds(50));
    return other && other->has_value();
  }));
  // The lock file stays on disk after its release and is private like the settings.
  EXPECT_EQ(mode_of(lock), 0600u);
}

// A process killed at any moment while saving the settings leaves the old file or the new
// one, never an empty or partial file.
TEST_F(DriveTest, SettingsSurviveAKillAtAnyPointOfASave) {
  config::Config small = *drive().config();
  config::Config large = small;
  // The 600 vaults make the two versions very different in length and a save long enough to be
  // interrupted midway.
  for (int i = 0; i < 600; ++i) {
    auto added = large.add_vault("Vault number " + std::to_string(i));
    ASSERT_TRUE(added) << added.error().message();
  }
  const std::string small_text = *small.to_toml();
  const std::string large_text = *large.to_toml();
  ASSERT_GT(large_text.size(), 20'000u);

  // A fixed seed draws the same series of delays on each run, which makes a failing round easier
  // to repeat.
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    // The child saves small and large in turn and has no way out of its loop, so it never returns
    // into the test runner. SIGKILL cannot be caught, so no cleanup runs in it.
    const pid_t child = ::fork();
    if (child == 0) {
      for (int i = 0;; ++i) (void)drive().save_config(i % 2 ? large : small);
    }
    ::usleep(std::uniform_int_distribution<int>(200, 3000)(random));
    ::kill(child, SIGKILL);
    // Waiting for the child before reading makes sure that nobody is still writing, and keeps dead
    // children from piling up.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = testing::read_file(drive().config_file());
    // A child killed before its first save leaves the starting file, so this also relies on
    // to_toml reproducing that file byte for byte.
    ASSERT_TRUE(now == small_text || now == large_text) << "round " << round << ": " << now.size() << " bytes";
  }
  auto settings = drive().config();
  EXPECT_TRUE(settings) << settings.error().message();
}

// Four processes adding 10 vaults each, plus the persona vault, make 41. If reading, changing and
// saving were not one locked step, two processes could start from the same list and one addition
// would be lost.
TEST_F(DriveTest, SettingsEditsFromSeveralProcessesAreAllKept) {
  ASSERT_TRUE(testing::in_processes(4, [&](int child) {
    for (int i = 0; i < 10; ++i)
      if (!drive().add_vault(fmt::format("Vault {} {}", child, i))) return false;
    return true;
  }));
  EXPECT_EQ(drive().config()->vault.size(), 41u);
}

}  // namespace
}  // namespace pemrik_core::drive
