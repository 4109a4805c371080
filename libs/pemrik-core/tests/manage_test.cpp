#include "pemrik_core/manage.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pemrik_core::manage {
namespace {

namespace fs = std::filesystem;
using testing::listing;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

VPath P(std::string_view text) { return *vpath::parse(text); }

// The freedesktop.org Trash of these tests: HOME and XDG_DATA_HOME point at one folder for
// the whole process (GIO reads them once), never at the real user's Trash.
const fs::path& test_data_home() {
  // Both statics are set up on the first call and last for the whole process. The folder is built
  // before the variables that name it, and later calls change nothing, so the tests share one
  // Trash.
  static TempFolder home;
  static const bool set = [] {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    return true;
  }();
  (void)set;
  return home.path();
}
// In the freedesktop.org layout the items themselves lie in files, and their .trashinfo records
// lie beside it in info.
fs::path trash_files() { return test_data_home() / "data" / "Trash" / "files"; }

class ManageTest : public testing::DriveTest {
protected:
  void SetUp() override {
    // Comes first so that the variables are in place before the drive is set up or a test can
    // reach GIO.
    test_data_home();
    DriveTest::SetUp();
    // The vault is entered in the settings here and its folder made on disk afterwards. work is
    // not entered, which is why a path below it is later refused as an unknown vault.
    edit([](config::Config& settings) {
      settings.vault.push_back(config::VaultDef{.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
    });
    fs::create_directories(root() / "personal");
  }
  fs::path real(std::string_view path) const { return vpath::to_os(P(path), root()); }
  void put(std::string_view path, std::string_view text) const { write_file(real(path), text); }
  void cache(std::string_view path, std::string_view text) const { write_file(drive().text_path(P(path)), text); }
  // Makes the file an empty stand-in of an original kept in the cloud, pinned and opened once.
  void stand_in(std::string_view path) const {
    write_file(real(path), "");
    struct stat info {};
    ASSERT_EQ(::stat(real(path).c_str(), &info), 0);
    auto index = standins::load(drive());
    ASSERT_TRUE(index);
    cloud_store::SavedFile saved;
    // The recorded path has no leading slash: /personal/a.txt becomes personal/a.txt. The entry
    // names its path twice, as the key and here, so a move has to change both.
    saved.path = std::string(path.substr(1));
    saved.size = 1234;
    saved.modified = info.st_mtim.tv_sec;
    saved.hash = std::string(64, 'a');
    index->evicted[P(path)] = saved;
    index->pins.insert(P(path));
    index->opened[P(path)] = 7;
    ASSERT_TRUE(standins::save(drive(), *index));
  }
  // The stand-in index as (path, recorded path) of each entry, pins and opened stamps.
  std::vector<std::string> standin_rows() const {
    std::vector<std::string> rows;
    auto index = standins::load(drive());
    // An index that fails to load gives a row of its own, so it can't pass for an empty one.
    if (!index) return {"unreadable"};
    for (const auto& [path, saved] : index->evicted) rows.push_back("evicted " + path.str() + " " + saved.path);
    for (const auto& path : index->pins) rows.push_back("pin " + path.str());
    for (const auto& [path, clock] : index->opened) rows.push_back(fmt::format("opened {} {}", path.str(), clock));
    return rows;
  }
  // The (tool, detail) of every activity entry of a file change (setting a mode writes one too).
  std::vector<std::pair<std::string, std::string>> entries() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto events = activity::read(drive());
    if (!events) return out;
    for (const auto& event : *events)
      if (event.tool != "storage_mode") out.emplace_back(event.tool, event.detail);
    return out;
  }
  std::string message_of(const Status& status) const { return status ? "ok" : status.error().message(); }
  template <typename T> std::string message_of(const Result<T>& result) const {
    return result ? "ok" : result.error().message();
  }
};

// Gives the error text in place of the path, so a failed call shows its reason in the comparison
// and is not dereferenced.
std::string str(const Result<VPath>& path) { return path ? path->str() : "error: " + path.error().message(); }

TEST_F(ManageTest, NewFoldersAndFilesGetFreeNames) {
  // This path bears a removal mark from before. Creating the folder has to clear it, or the new
  // folder would still count as removed.
  ASSERT_TRUE(removed::mark(drive(), P("/personal/Trips")));
  EXPECT_EQ(str(new_folder(drive(), P("/personal"), "  Trips ")), "/personal/Trips");
  EXPECT_FALSE(removed::is_removed(drive(), P("/personal/Trips")));
  EXPECT_EQ(str(new_folder(drive(), P("/personal"), "Trips")), "/personal/Trips (2)");
  EXPECT_EQ(str(new_folder(drive(), P("/personal"), "   ")), "/personal/untitled folder");

  EXPECT_EQ(str(create_file(drive(), P("/personal/Trips"), "plan.txt", "day one")), "/personal/Trips/plan.txt");
  // The number goes before the extension, as in plan (2).txt, and the first file keeps its text. A
  // slash or a colon in a name becomes a space, as the next line shows.
  EXPECT_EQ(str(create_file(drive(), P("/personal/Trips"), "plan.txt", "day two")), "/personal/Trips/plan (2).txt");
  EXPECT_EQ(str(create_file(drive(), P("/personal/Trips"), "a/b:c.txt", "")), "/personal/Trips/a b c.txt");
  EXPECT_EQ(read_file(real("/personal/Trips/plan.txt")), "day one");
  EXPECT_EQ(read_file(real("/personal/Trips/plan (2).txt")), "day two");
  EXPECT_EQ(message_of(create_file(drive(), P("/personal/Trips"), " ", "x")), "Give the file a name.");

  // Six creations give six entries, oldest first; the refused blank file name adds none.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"new_folder", "Created folder /personal/Trips"},
      {"new_folder", "Created folder /personal/Trips (2)"},
      {"new_folder", "Created folder /personal/untitled folder"},
      {"create_file", "Created /personal/Trips/plan.txt"},
      {"create_file", "Created /personal/Trips/plan (2).txt"},
      {"create_file", "Created /personal/Trips/a b c.txt"},
  };
  EXPECT_EQ(entries(), expected);
  const auto events = *activity::read(drive());
  EXPECT_EQ(events.front().actor, activity::Actor::You);
  EXPECT_EQ(events.front().paths, std::vector<std::string>{"/personal/Trips"});
}

TEST_F(ManageTest, RefusesWhatCantChangeAndWhereNothingGoes) {
  put("/personal/file.txt", "x");
  put("/personal/notes/n.md", "x");
  fs::create_directories(real("/personal/real"));
  // The link's target lies inside the drive, yet it is refused all the same, both on the way to an
  // item and as a destination.
  fs::create_symlink(real("/personal/real"), real("/personal/through"));
  write_file(real("/personal/real/inner.txt"), "x");

  // notes, local and drive directly under the vault are refused by name. Nothing in this test
  // creates local or drive, and still the answer isn't "not found", so the name is checked before
  // the disk.
  const std::vector<std::pair<std::string, std::string>> trashes = {
      {"/", "That's the whole drive."},
      {"/personal", "Vaults are renamed and deleted from their own page."},
      {"/personal/notes", "/personal/notes is where Pemrik keeps that service. To remove it, disconnect it under Connections."},
      {"/personal/local", "/personal/local is where Pemrik keeps that service. To remove it, disconnect it under Connections."},
      {"/personal/drive", "/personal/drive is where Pemrik keeps that service. To remove it, disconnect it under Connections."},
      {"/personal/through/inner.txt", "/personal/through/inner.txt is a link to somewhere else, so Pemrik leaves it alone"},
      {"/personal/missing.txt", "not found: /personal/missing.txt"},
  };
  // Takes the place of the real removal and fails the test when called, so each refusal has to
  // come before anything is removed.
  const auto never = [](const fs::path&) -> Status { ADD_FAILURE() << "removal ran"; return {}; };
  for (const auto& [path, sentence] : trashes) EXPECT_EQ(message_of(trash(drive(), P(path), never)), sentence) << path;

  const std::vector<std::pair<std::string, std::string>> places = {
      {"/", "Things go inside a vault, not at the top of the drive."},
      {"/work/missing", "unknown vault: work"},
      {"/personal/file.txt", "/personal/file.txt is not a folder"},
      {"/personal/through", "/personal/through is a link to somewhere else, so Pemrik leaves it alone"},
  };
  for (const auto& [folder, sentence] : places) {
    auto made = new_folder(drive(), P(folder), "x");
    ASSERT_FALSE(made) << folder;
    if (folder == "/work/missing") EXPECT_TRUE(made.error().is<error::UnknownVault>());
    else EXPECT_EQ(made.error().message(), sentence) << folder;
  }
  // Inside the notes folder, items are the user's own.
  EXPECT_EQ(str(rename(drive(), P("/personal/notes/n.md"), "m.md")), "/personal/notes/m.md");
}

TEST_F(ManageTest, TrashMovesToTheTrashAndForgetsSideRecords) {
  // The Trash is shared by the whole process, so the item is named after this test's temporary
  // folder. A name already in the Trash would be stored under a different one, and the lookups
  // below would miss it.
  const std::string name = "docs-" + root().parent_path().filename().string();
  const std::string item = "/personal/" + name;
  put(item + "/report.pdf", "%PDF-1.4");
  put(item + "/sub/plan.txt", "plan");
  cache(item + "/report.pdf", "report text");
  // Text is stored for the folder's own path as well as for a file under it, so both the cached
  // file and the cached folder have to go.
  cache(item, "stale");
  stand_in(item + "/sub/cloud.pdf");
  stand_in("/personal/cloud-kept.pdf");
  put("/personal/keep.txt", "keep");
  cache("/personal/keep.txt", "kept text");
  ASSERT_TRUE(tools::set_mode(drive(), item + "/sub", modes::Mode::Archive));
  ASSERT_TRUE(tools::set_mode(drive(), "/personal/keep.txt", modes::Mode::Archive));

  // No removal function is passed, so this uses the real Trash under the test's home. The second
  // call to trash sits in the failure message, and GoogleTest evaluates that only when the
  // assertion fails.
  ASSERT_TRUE(trash(drive(), P(item))) << message_of(trash(drive(), P(item)));

  EXPECT_FALSE(fs::exists(real(item)));
  EXPECT_EQ(read_file(trash_files() / name / "report.pdf"), "%PDF-1.4");
  EXPECT_EQ(read_file(trash_files() / name / "sub" / "plan.txt"), "plan");
  const std::string info = read_file(test_data_home() / "data" / "Trash" / "info" / (name + ".trashinfo"));
  EXPECT_NE(info.find("Path="), std::string::npos) << info;

  const TextCache texts = text_of(drive(), P(item));
  EXPECT_FALSE(fs::exists(texts.file));
  EXPECT_FALSE(fs::exists(texts.folder));
  // The file inside counts as removed along with its folder.
  EXPECT_TRUE(removed::is_removed(drive(), P(item + "/report.pdf")));
  EXPECT_TRUE(modes::settings_below(drive(), P(item))->empty());
  EXPECT_EQ(standin_rows(), (std::vector<std::string>{"evicted /personal/cloud-kept.pdf personal/cloud-kept.pdf",
                                                      "pin /personal/cloud-kept.pdf", "opened /personal/cloud-kept.pdf 7"}));

  EXPECT_EQ(read_file(drive().text_path(P("/personal/keep.txt"))), "kept text");
  EXPECT_EQ(*modes::mode_of(drive(), P("/personal/keep.txt")), modes::Mode::Archive);
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{{"trash", "Moved " + item + " to the Trash"}}));
}

TEST_F(ManageTest, RefusedTrashLeavesEverything) {
  put("/personal/a.txt", "a");
  cache("/personal/a.txt", "text");
  stand_in("/personal/a.txt");
  const auto before = standin_rows();
  // Here the removal itself fails. Side records may be dropped only after it succeeds; doing so
  // earlier would lose the text and index entries of a file that is still there.
  const auto refused = [](const fs::path&) -> Status { return fail(Error::io("the disk said no")); };
  EXPECT_EQ(message_of(trash(drive(), P("/personal/a.txt"), refused)), "Couldn't move it to the Trash: the disk said no");
  EXPECT_TRUE(fs::exists(real("/personal/a.txt")));
  EXPECT_EQ(standin_rows(), before);
  EXPECT_EQ(read_file(drive().text_path(P("/personal/a.txt"))), "text");
  EXPECT_FALSE(removed::is_removed(drive(), P("/personal/a.txt")));
  EXPECT_TRUE(entries().empty());
}

TEST_F(ManageTest, CaseOnlyRenameBesideAnExistingNameDestroysNeither) {
  // Two names that differ only in case must be able to stand side by side, so this needs a
  // case-sensitive file system. A new name equal to the old one without case may still belong to
  // another file.
  put("/personal/notes.txt", "lower");
  put("/personal/Notes.txt", "upper");
  auto renamed = rename(drive(), P("/personal/notes.txt"), "Notes.txt");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "There's already something called \"Notes.txt\" in /personal.");
  EXPECT_EQ(read_file(real("/personal/notes.txt")), "lower");
  EXPECT_EQ(read_file(real("/personal/Notes.txt")), "upper");

  // The rename itself never replaces, even when a check was raced.
  auto raw = files::rename_no_replace(real("/personal/notes.txt"), real("/personal/Notes.txt"));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().get_if<error::Io>()->code, std::errc::file_exists);
  EXPECT_EQ(read_file(real("/personal/notes.txt")), "lower");
  EXPECT_EQ(read_file(real("/personal/Notes.txt")), "upper");

  // Alone, a change of case works.
  fs::remove(real("/personal/Notes.txt"));
  EXPECT_EQ(str(rename(drive(), P("/personal/notes.txt"), "Notes.txt")), "/personal/Notes.txt");
  EXPECT_EQ(read_file(real("/personal/Notes.txt")), "lower");
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{
                           {"rename", "Renamed /personal/notes.txt to /personal/Notes.txt"}}));
}

TEST_F(ManageTest, RenameNames) {
  put("/personal/trips.album", "{}");
  put("/personal/a.txt", "a");
  put("/personal/b.txt", "b");
  // Renaming to the current name succeeds without a change, and so writes no entry.
  EXPECT_EQ(str(rename(drive(), P("/personal/a.txt"), "a.txt")), "/personal/a.txt");
  EXPECT_TRUE(entries().empty());
  // An album keeps its extension when the new name lacks it: Trips 2025 becomes Trips 2025.album.
  // A typed .album isn't doubled, and an empty name is refused, not turned into a bare extension.
  EXPECT_EQ(str(rename(drive(), P("/personal/trips.album"), "Trips 2025")), "/personal/Trips 2025.album");
  EXPECT_EQ(str(rename(drive(), P("/personal/Trips 2025.album"), "trips.album")), "/personal/trips.album");
  EXPECT_EQ(message_of(rename(drive(), P("/personal/a.txt"), "b.txt")),
            "There's already something called \"b.txt\" in /personal.");
  EXPECT_EQ(message_of(rename(drive(), P("/personal/a.txt"), "  ")), "Give it a name.");
  EXPECT_EQ(message_of(rename(drive(), P("/personal/trips.album"), "")), "Give it a name.");
  EXPECT_EQ(read_file(real("/personal/b.txt")), "b");
}

TEST_F(ManageTest, MovesKeepEverySideRecord) {
  put("/personal/inbox/trip/photo.jpg", "\xFF\xD8\xFF");
  put("/personal/inbox/trip/notes.txt", "n");
  cache("/personal/inbox/trip/photo.jpg", "photo text");
  cache("/personal/inbox/trip", "folder text");
  stand_in("/personal/inbox/trip/film.mov");
  fs::create_directories(real("/personal/archive"));
  // The target already holds a trip, so the moved folder becomes trip (2). That path is given an
  // old removal mark below, which the move has to clear.
  put("/personal/archive/trip/other.txt", "already here");
  ASSERT_TRUE(tools::set_mode(drive(), "/personal/inbox/trip/notes.txt", modes::Mode::Excluded));
  ASSERT_TRUE(removed::mark(drive(), P("/personal/archive/trip (2)")));

  // Moving an item into the folder it is already in succeeds and changes nothing; it doesn't
  // produce a trip (2) beside it.
  EXPECT_EQ(str(move_into(drive(), P("/personal/inbox/trip"), P("/personal/inbox"))), "/personal/inbox/trip");
  EXPECT_EQ(message_of(move_into(drive(), P("/personal/inbox"), P("/personal/inbox/trip"))),
            "/personal/inbox can't go inside itself.");
  EXPECT_TRUE(entries().empty());

  EXPECT_EQ(str(move_into(drive(), P("/personal/inbox/trip"), P("/personal/archive"))), "/personal/archive/trip (2)");
  EXPECT_FALSE(fs::exists(real("/personal/inbox/trip")));
  EXPECT_EQ(read_file(real("/personal/archive/trip (2)/notes.txt")), "n");
  EXPECT_EQ(read_file(real("/personal/archive/trip/other.txt")), "already here");
  EXPECT_EQ(read_file(drive().text_path(P("/personal/archive/trip (2)/photo.jpg"))), "photo text");
  EXPECT_EQ(read_file(drive().text_path(P("/personal/archive/trip (2)"))), "folder text");
  EXPECT_FALSE(fs::exists(drive().text_path(P("/personal/inbox/trip/photo.jpg"))));
  EXPECT_EQ(*modes::mode_of(drive(), P("/personal/archive/trip (2)/notes.txt")), modes::Mode::Excluded);
  // The setting went with the file, and the old path reads as Active again.
  EXPECT_EQ(*modes::mode_of(drive(), P("/personal/inbox/trip/notes.txt")), modes::Mode::Active);
  // A move leaves a removal mark at the old path, as trash does, and none at the new one.
  EXPECT_TRUE(removed::is_removed(drive(), P("/personal/inbox/trip")));
  EXPECT_FALSE(removed::is_removed(drive(), P("/personal/archive/trip (2)")));
  // The key and the recorded path both name the new folder, the pin has followed, and the opened
  // stamp is still 7, so moving doesn't count as opening.
  EXPECT_EQ(standin_rows(), (std::vector<std::string>{
                                "evicted /personal/archive/trip (2)/film.mov personal/archive/trip (2)/film.mov",
                                "pin /personal/archive/trip (2)/film.mov", "opened /personal/archive/trip (2)/film.mov 7"}));
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{
                           {"move", "Moved /personal/inbox/trip to /personal/archive/trip (2)"}}));
}

TEST_F(ManageTest, CopiesKeepModificationTimesAndSkipLinks) {
  put("/personal/docs/a.txt", "a");
  put("/personal/docs/deep/b.txt", "b");
  write_file(real("/personal/docs") / ".hidden", "h");
  fs::create_symlink("/etc/hostname", real("/personal/docs/link"));
  cache("/personal/docs/deep/b.txt", "b text");
  stand_in("/personal/docs/cloud.pdf");
  // UTIME_OMIT leaves the access time alone. The modification time has a fraction of a second on
  // purpose: a copy that kept whole seconds would pass the tv_sec check below and fail the tv_nsec
  // one.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, real("/personal/docs/deep/b.txt").c_str(), times, 0), 0);

  // Copying into the item's own folder makes a numbered twin, where a move would do nothing. The
  // folder copy on the next line then includes that twin.
  EXPECT_EQ(str(copy_into(drive(), P("/personal/docs/a.txt"), P("/personal/docs"))), "/personal/docs/a (2).txt");
  EXPECT_EQ(str(copy_into(drive(), P("/personal/docs"), P("/personal"))), "/personal/docs (2)");
  EXPECT_EQ(listing(real("/personal/docs (2)")),
            (std::vector<std::string>{"a (2).txt", "a.txt", "cloud.pdf", "deep/", "deep/b.txt"}));
  // The copied stand-in keeps its time, so it is still a stand-in with its own entry.
  EXPECT_TRUE(standins::is_evicted(drive(), P("/personal/docs (2)/cloud.pdf")));
  EXPECT_TRUE(standins::is_evicted(drive(), P("/personal/docs/cloud.pdf")));
  struct stat info {};
  ASSERT_EQ(::stat(real("/personal/docs (2)/deep/b.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789);
  EXPECT_EQ(read_file(drive().text_path(P("/personal/docs (2)/deep/b.txt"))), "b text");
  EXPECT_EQ(read_file(real("/personal/docs/deep/b.txt")), "b");

  EXPECT_EQ(message_of(copy_into(drive(), P("/personal"), P("/personal/docs"))),
            "Vaults can't be copied; copy what's inside instead.");
  // A copy placed inside its own source would become part of what is being copied, so this is
  // refused.
  EXPECT_EQ(message_of(copy_into(drive(), P("/personal/docs"), P("/personal/docs/deep"))),
            "/personal/docs can't be copied inside itself.");
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{
                           {"copy", "Copied /personal/docs/a.txt to /personal/docs/a (2).txt"},
                           {"copy", "Copied /personal/docs to /personal/docs (2)"}}));
}

TEST_F(ManageTest, AddingFromThisComputer) {
  TempFolder outside;
  write_file(outside.path() / "trip" / "day.txt", "day");
  write_file(outside.path() / "trip" / ".DS_Store", "x");
  fs::create_symlink(outside.path() / "trip", outside.path() / "trip-link");
  put("/personal/in.txt", "in");
  // The link lies outside the drive but points at a file in it. in_drive follows it and gives the
  // file's drive path below.
  fs::create_symlink(real("/personal/in.txt"), outside.path() / "to-drive");

  EXPECT_EQ(str(add_from_computer(drive(), outside.path() / "trip", P("/personal"))), "/personal/trip");
  EXPECT_EQ(listing(real("/personal/trip")), std::vector<std::string>{"day.txt"});
  EXPECT_EQ(message_of(add_from_computer(drive(), real("/personal/in.txt"), P("/personal"))),
            "That's already in your drive.");
  EXPECT_EQ(message_of(add_from_computer(drive(), outside.path() / "trip-link", P("/personal"))),
            (outside.path() / "trip-link").string() + " is a link; add what it points to instead.");
  EXPECT_EQ(message_of(add_from_computer(drive(), outside.path() / "gone", P("/personal"))),
            "not found: " + (outside.path() / "gone").string());
  // A folder holding the drive would be copied into itself without end.
  const fs::path holder = root().parent_path();
  EXPECT_EQ(message_of(add_from_computer(drive(), holder, P("/personal"))),
            holder.string() + " holds your drive; add what's inside it instead.");
  // The four refused calls left nothing behind: there is the file from the start and the one
  // folder that was added.
  EXPECT_EQ(listing(real("/personal")), (std::vector<std::string>{"in.txt", "trip/", "trip/day.txt"}));
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{
                           {"add_file", "Added /personal/trip from this computer"}}));

  EXPECT_EQ(in_drive(drive(), real("/personal/in.txt")), P("/personal/in.txt"));
  EXPECT_EQ(in_drive(drive(), outside.path() / "to-drive"), P("/personal/in.txt"));
  // The drive's root gives an empty path, which is still a value, while a place outside and the
  // program folder give no value. Callers have to test the optional, not whether the path is
  // empty.
  EXPECT_EQ(in_drive(drive(), root()), VPath());
  EXPECT_EQ(in_drive(drive(), outside.path() / "trip"), std::nullopt);
  EXPECT_EQ(in_drive(drive(), drive().program_folder()), std::nullopt);
}

TEST_F(ManageTest, LiveMountsAndServiceFolders) {
  // A live source that answers nothing, mounted at one folder of the drive.
  auto provider = std::make_shared<testing::FixedMounts>();
  provider->list = {live::Mount{P("/personal/mail/me"), std::make_shared<testing::MemorySource>("quiet")}};
  live::install_global(provider);
  // The file really exists on disk below the mount, so the refusals come from the mount and not
  // from a missing file.
  put("/personal/mail/me/cached.txt", "x");
  put("/personal/chatgpt/c.md", "x");
  const auto never = [](const fs::path&) -> Status { ADD_FAILURE() << "removal ran"; return {}; };
  EXPECT_EQ(message_of(trash(drive(), P("/personal/mail/me/cached.txt"), never)),
            "/personal/mail/me/cached.txt is read live from the service: change it there.");
  EXPECT_EQ(message_of(rename(drive(), P("/personal/mail/me"), "you")),
            "/personal/mail/me is read live from the service: change it there.");
  EXPECT_EQ(message_of(new_folder(drive(), P("/personal/mail/me"), "x")),
            "/personal/mail/me is read live from the service, so nothing can be put there.");
  EXPECT_EQ(message_of(copy_into(drive(), P("/personal/mail/me/cached.txt"), P("/personal"))),
            "/personal/mail/me/cached.txt is read live from the service; open it to save a copy.");
  EXPECT_EQ(message_of(trash(drive(), P("/personal/chatgpt"), never)),
            "/personal/chatgpt is where Pemrik keeps that service. To remove it, disconnect it under Connections.");

  // The folder a source is mounted at may go to the Trash.
  bool removed = false;
  EXPECT_TRUE(trash(drive(), P("/personal/mail/me"), [&](const fs::path& real) -> Status {
    // The lambda's parameter hides the fixture's method of the same name, hence this->real. The
    // function reports success without deleting anything; it just checks that trash hands it the
    // folder's path on disk.
    removed = real == this->real("/personal/mail/me");
    return {};
  }));
  EXPECT_TRUE(removed);
  // The provider is process-wide and would stay installed for code that runs later.
  live::install_global(nullptr);
}

TEST_F(ManageTest, NewDocumentsGetTheirTextCached) {
  const std::string page = "<html><body><p>Harbour walk at noon</p></body></html>";
  auto made = create_file(drive(), P("/personal"), "walk.html", page);
  ASSERT_TRUE(made);
  // The text is there as soon as create_file returns; nothing here waits for it or asks for the
  // extraction.
  EXPECT_NE(read_file(drive().text_path(*made)).find("Harbour walk at noon"), std::string::npos);

  TempFolder outside;
  // The page lies two levels down, so adding a folder has to reach documents at depth and not just
  // at its top.
  write_file(outside.path() / "pages" / "deep" / "tide.html", "<p>High tide at six</p>");
  auto added = add_from_computer(drive(), outside.path() / "pages", P("/personal"));
  ASSERT_TRUE(added);
  EXPECT_NE(read_file(drive().text_path(P("/personal/pages/deep/tide.html"))).find("High tide at six"), std::string::npos);
}

TEST_F(ManageTest, FailedWriteLeavesNothing) {
  fs::create_directories(real("/personal/box"));
  // A file-size limit makes the write fail partway, as a full disk would.
  const bool child_ok = testing::in_processes(1, [&](int) {
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends a process by default. With the signal
    // ignored, the write returns an error that create_file can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 4096 bytes and the file would have 65536. An ordinary process can't raise a
    // lowered hard limit again, so this runs in a child process and leaves the other tests
    // unaffected.
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    auto made = create_file(drive(), P("/personal/box"), "big.bin", std::string(1 << 16, 'x'));
    return !made && made.error().is<error::Io>();
  });
  EXPECT_TRUE(child_ok);
  EXPECT_TRUE(listing(real("/personal/box")).empty());

  put("/personal/box/taken.txt", "old");
  auto at = files::open(real("/personal/box"), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(at);
  // A file is made in two steps: the text is written under a hidden name, then put in place under
  // the final one, which fails if that name is taken. After such a refusal the caller removes the
  // hidden file, as the unlinkat below does.
  auto hidden = files::write_hidden_at(at->get(), "new");
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(files::taken(files::put_in_place_at(at->get(), *hidden, "taken.txt").error()));
  ::unlinkat(at->get(), hidden->c_str(), 0);
  EXPECT_EQ(read_file(real("/personal/box/taken.txt")), "old");
  EXPECT_EQ(listing(real("/personal/box")), std::vector<std::string>{"taken.txt"});
}

}  // namespace
}  // namespace pemrik_core::manage
