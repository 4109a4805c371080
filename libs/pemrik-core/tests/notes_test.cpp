/*
 * Tests how an app adds notes and files to a drive: which folders it may use, how the path is
 * built from title, folder and day, and when an addition is refused. Each test starts from a drive
 * with two vaults and two clients set up in code. The fixture's fixed time goes into the calls
 * that date a path, so whole paths, headers and messages are compared as plain text. Results pass
 * through one helper that turns a path or an error into a string, which lets a table mix successes
 * and refusals.
 */
#include "pemrik_core/notes.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/modes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace pemrik_core::notes {
namespace {

namespace fs = std::filesystem;
using testing::listing;
using testing::read_file;

// The parse result is dereferenced unchecked, so this is only for literals known to be valid
// paths.
VPath P(std::string_view text) { return *vpath::parse(text); }

// 2026-03-05 14:07:09 UTC (the tests run with TZ=UTC).
constexpr std::int64_t kMarch5 = 1772719629;

class NotesTest : public testing::DriveTest {
protected:
  // The zone has to be pinned before any note is dated: ten hours east of UTC, kMarch5 is already
  // 00:07 on the 6th, and the expected "2026/03/05" would be wrong.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DriveTest::SetUp();
    edit([](config::Config& settings) {
      settings.vault.push_back({.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
      settings.vault.push_back({.icon = {}, .description = {}, .id = "work", .name = "Work", .isolated = false});
      config::ClientDef claude;
      claude.id = "claude";
      claude.name = "Claude";
      claude.allow = {"/personal"};
      claude.deny = {"/personal/private"};
      claude.notes = "/personal/notes/claude";
      claude.write = {"/personal/inbox", "/work/drop"};
      // This client has to be added first, since tests change it as client[0].
      settings.client.push_back(claude);
      // This one may read /personal but has neither a notes folder nor write folders, so it has no
      // place to add to.
      config::ClientDef bare;
      bare.id = "bare";
      bare.name = "Bare";
      bare.allow = {"/personal"};
      settings.client.push_back(bare);
    });
  }
  fs::path real(const VPath& path) const { return vpath::to_os(path, root()); }
  Result<VPath> note(std::string_view title, std::optional<std::string> folder = std::nullopt) {
    // The text ends in two line feeds on purpose; the saved note is expected to end in just one.
    return add_note(drive(), "claude", title, "Milk\nEggs\n\n", folder, kMarch5);
  }
};

// An error becomes text with an "error: " prefix, so it can't be mistaken for a path, which starts
// with a slash.
std::string str(const Result<VPath>& path) { return path ? path->str() : "error: " + path.error().message(); }

TEST_F(NotesTest, PlacesAreTheAppsNotesAndWriteFoldersItMayReach) {
  // /work/drop lies outside the app's allowed paths and is left out.
  auto kept = places(drive(), "claude");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<VPath>{P("/personal/notes/claude"), P("/personal/inbox")}));
  // The notes folder named again among the write folders, and a write folder named twice, are one place each.
  edit([](config::Config& settings) {
    // The write folders become /personal/notes/claude/, /personal/inbox, /personal/inbox,
    // /work/drop. The trailing slash must not make the first one a new place, and the order of
    // first appearance is kept.
    settings.client[0].write.insert(settings.client[0].write.begin(), {"/personal/notes/claude/", "/personal/inbox"});
  });
  EXPECT_EQ(*places(drive(), "claude"), (std::vector<VPath>{P("/personal/notes/claude"), P("/personal/inbox")}));

  const std::string none =
      "Bare can't add notes or files to this drive. Its owner can give it read and write access to a vault on "
      "the AI access screen of the Pemrik window.";
  EXPECT_EQ(places(drive(), "bare").error().message(), none);
  // Taking back /personal removes both remaining places, so this client now gets the same answer
  // as one that never had any.
  edit([](config::Config& settings) { settings.client[0].revoked_allow = std::vector<std::string>{"/personal"}; });
  EXPECT_NE(places(drive(), "claude").error().message().find("Claude can't add notes"), std::string::npos);
  // An unknown id has an error type of its own and isn't reported as a client without places.
  EXPECT_TRUE(places(drive(), "nobody").error().is<error::UnknownClient>());
}

TEST_F(NotesTest, NoteGoesToTheDatedFolderWithItsHeader) {
  EXPECT_EQ(str(note("Shopping list")), "/personal/notes/claude/2026/03/05 Shopping list.md");
  // The same title on the same day gets a number before the extension instead of replacing the
  // first note.
  EXPECT_EQ(str(note("Shopping list")), "/personal/notes/claude/2026/03/05 Shopping list (2).md");
  EXPECT_EQ(read_file(real(P("/personal/notes/claude/2026/03/05 Shopping list.md"))),
            "---\nfrom: \"Claude\"\napp: \"claude\"\nadded: \"2026-03-05T14:07:09+00:00\"\ntitle: \"Shopping list\"\n"
            "---\n\n# Shopping list\n\nMilk\nEggs\n");
}

TEST_F(NotesTest, FoldersAndTitles) {
  const std::string all = "/personal/notes/claude, /personal/inbox";
  // Naming a place itself, or giving an empty folder, leads to the dated folders, with the day in
  // front of the title. A folder below a place is used as given, without any date. Text without a
  // leading slash counts from the notes folder, backslashes count as slashes, and outer spaces are
  // dropped. Nine nested folders or a part starting with a dot are refused.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // folder text, title, result
      {"/personal/notes/claude", "A", "/personal/notes/claude/2026/03/05 A.md"},
      {" \\personal\\inbox\\ ", "A", "/personal/inbox/2026/03/05 A.md"},
      {"trips/2024", "A", "/personal/notes/claude/trips/2024/A.md"},
      {"/personal/inbox/later", "A", "/personal/inbox/later/A.md"},
      {"", "  ", "/personal/notes/claude/2026/03/05 Note.md"},
      {"", "two\nlines", "/personal/notes/claude/2026/03/05 two lines.md"},
      {"/nowhere", "A", "error: /nowhere isn't a place this app may add to: " + all},
      {"/", "A", "error: / isn't a place this app may add to: " + all},
      {"a/b/c/d/e/f/g/h/i", "A", "error: \"a/b/c/d/e/f/g/h/i\" isn't a folder that can be used"},
      {"trips/.hidden", "A", "error: \"trips/.hidden\" isn't a folder that can be used"},
  };
  for (const auto& [folder, title, expected] : cases)
    EXPECT_EQ(str(note(title, folder)), expected) << folder << " / " << title;

  // The folder "long" lies below the notes folder, so the name has no day in front: 200 characters
  // are cut to 120 and ".md" is added after the cut.
  auto long_title = note(std::string(200, 'x'), "long");
  ASSERT_TRUE(long_title);
  EXPECT_EQ(long_title->name(), std::string(120, 'x') + ".md");
}

TEST_F(NotesTest, RefusedFolders) {
  fs::create_directories(real(P("/personal/inbox")));
  testing::write_file(real(P("/personal/inbox/file")), "x");
  // The link sits in the middle of the path asked for below. Following it would put the note
  // outside the drive, so every part of the path counts, not just the last.
  fs::create_symlink("/tmp", real(P("/personal/inbox/link")));
  fs::create_directories(real(P("/personal/inbox/hidden")));
  // An excluded folder is answered like one outside the places, though it lies inside
  // /personal/inbox.
  ASSERT_TRUE(tools::set_mode(drive(), "/personal/inbox/hidden", modes::Mode::Excluded));
  const std::string all = "/personal/notes/claude, /personal/inbox";
  EXPECT_EQ(str(note("A", "/personal/inbox/file")),
            "error: /personal/inbox/file isn't a plain folder, so nothing can be added there");
  EXPECT_EQ(str(note("A", "/personal/inbox/link/x")),
            "error: /personal/inbox/link/x isn't a plain folder, so nothing can be added there");
  EXPECT_EQ(str(note("A", "/personal/inbox/hidden")),
            "error: /personal/inbox/hidden isn't a place this app may add to: " + all);
}

TEST_F(NotesTest, FilesAreCheckedByTheirExtension) {
  // The marker is eight bytes long. From 1000 it ends at 1008 and is accepted; from 1020 it ends
  // at 1028, past the first 1024 bytes, and is refused.
  std::string pdf_at_1000(1000, ' ');
  pdf_at_1000 += "%PDF-1.7";
  std::string pdf_at_1020(1020, ' ');
  pdf_at_1020 += "%PDF-1.7";
  // Eight bytes of PNG signature and four of filler make 12. That is no whole picture, so only the
  // start is being checked.
  const std::string png("\x89PNG\r\n\x1a\n....", 12);
  const std::string garbled = "Nothing was saved.";
  // The extension picks the check whatever its case, so "fake.PNG" is tested as a picture, while a
  // .txt may hold any bytes. Of a name with folders only the last part stays, without its leading
  // dots: "../dir/.hidden.txt" becomes "hidden.txt", and "..." leaves nothing to use.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"report.pdf", pdf_at_1000, "/personal/notes/claude/2026/03/05 report.pdf"},
      {"late.pdf", pdf_at_1020,
       "error: late.pdf isn't a PDF: its content doesn't start the way one does, so it may have been garbled on the "
       "way. Nothing was saved."},
      {"picture.PNG", png, "/personal/notes/claude/2026/03/05 picture.PNG"},
      {"fake.PNG", "hello", "error: fake.PNG isn't a PNG picture"},
      {"a.docx", "hello", "error: a.docx isn't that kind of file"},
      {"notes.txt", "\x89 anything", "/personal/notes/claude/2026/03/05 notes.txt"},
      {"../dir/.hidden.txt", "x", "/personal/notes/claude/2026/03/05 hidden.txt"},
      {"...", "x", "error: \"...\" isn't a usable file name: give one with its extension, like \"Resume.pdf\""},
      {"empty.txt", "", "error: empty.txt is empty, so it wasn't saved"},
  };
  for (const auto& [name, content, expected] : cases) {
    const std::string got = str(add_file(drive(), "claude", name, content, std::nullopt, kMarch5));
    // Only as much of the answer as the table gives is compared, so a case may list just the
    // beginning of a long message.
    EXPECT_EQ(got.substr(0, std::min(got.size(), expected.size())), expected) << name;
  }
  // The thousand leading spaces are still there: the check must not trim what is saved.
  EXPECT_EQ(read_file(real(P("/personal/notes/claude/2026/03/05 report.pdf"))), pdf_at_1000);
}

TEST_F(NotesTest, NeverOverwritesAndStopsAfterAHundredNames) {
  const VPath folder = P("/personal/inbox/many");
  fs::create_directories(real(folder));
  testing::write_file(real(folder) / "x.txt", "first");
  // The 99 writes take the names "x (2).txt" to "x (100).txt". With the existing "x.txt" that
  // makes a hundred, so the next one is refused.
  for (int n = 2; n <= 100; ++n) ASSERT_TRUE(write_new(drive(), "claude", folder, "x", ".txt", "more")) << n;
  EXPECT_EQ(read_file(real(folder) / "x.txt"), "first");
  EXPECT_EQ(read_file(real(folder) / "x (100).txt"), "more");
  EXPECT_EQ(str(write_new(drive(), "claude", folder, "x", ".txt", "one more")),
            "error: too many files called \"x\" today");
  EXPECT_EQ(listing(real(folder)).size(), 100u);
}

TEST_F(NotesTest, FailedWriteLeavesNothing) {
  const VPath folder = P("/personal/inbox/big");
  fs::create_directories(real(folder));
  // The size limit and the ignored signal hold for a whole process, and an ordinary process can't
  // raise a hard limit again, so this must not run in the one that goes on with other tests.
  const bool refused = testing::in_processes(1, [&](int) {
    // By default this signal ends the process. Ignored, it lets the write itself fail, which the
    // code can then report as an Io error.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    // 65536 bytes against a limit of 4096: the write can begin but not finish, which is the case
    // where a partial file could stay behind.
    auto added = add_file(drive(), "claude", "big.bin", std::string(1 << 16, 'x'), "/personal/inbox/big", kMarch5);
    return !added && added.error().is<error::Io>();
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(listing(real(folder)).empty());
}

}  // namespace
}  // namespace pemrik_core::notes
