#include "ingest/fixture.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/tools/cat.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <sys/xattr.h>

#include <optional>
#include <thread>
#include <tuple>

namespace pemrik_core::testing {
namespace {

using filing::Report;
namespace doc = filing::doc;

TEST(ImportReport, SummaryFollowsItsCountsAndLines) {
  struct Case {
    const char* name;
    Report report;
    std::string expected;
  };
  Report one_added;
  one_added.added = 1;
  one_added.unchanged = 2;
  one_added.info = {"Found 3 chats."};
  one_added.texts_extracted = 4;
  Report singles;
  singles.added = 2;
  singles.texts_extracted = 1;
  singles.photos_indexed = 1;
  // The info line starts a new line and the sentence on searchable documents follows it there.
  // Without info, as in the last case, that sentence continues the line of counts.
  const std::vector<Case> cases = {
      {"empty", Report{}, "0 conversations added, 0 updated, 0 already up to date."},
      {"one added", one_added,
       "1 conversation added, 0 updated, 2 already up to date.\nFound 3 chats. Made 4 documents searchable (PDF, "
       "Word\u2026)."},
      {"singular counts", singles,
       "2 conversations added, 0 updated, 0 already up to date. Made 1 document searchable (PDF, Word\u2026). "
       "Indexed 1 photo for photo search."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.report.summary("conversation", "conversations"), c.expected) << c.name;
}

// A month ledger holds many days: its files are counted as files, and what was read is `read`.
TEST(ImportReport, ItemsReadApartFromFilesNameTheFilesAsFiles) {
  Report ledgers;
  ledgers.added = 2;
  ledgers.updated = 1;
  ledgers.read = 3;
  ledgers.info = {"Read 3 days and 1 workouts."};
  EXPECT_EQ(ledgers.summary("day", "days"), "2 files added, 1 updated, 0 already up to date.\nRead 3 days and 1 workouts.");
  // The noun agrees with the added count alone: 2 gives "2 files added" above, 1 gives "1 file
  // added", and the day and days passed in are not used once read is set.
  ledgers.added = 1;
  EXPECT_TRUE(ledgers.summary("day", "days").starts_with("1 file added, ")) << ledgers.summary("day", "days");
  // The read field comes last and is left out when unset, as the JSON of an empty report further
  // down shows.
  EXPECT_TRUE(ledgers.json().ends_with(R"("warnings":[],"read":3})")) << ledgers.json();
  Report whole;
  whole.add_counts(ledgers);
  EXPECT_EQ(whole.read, std::nullopt);  // in the part's unit, not the whole import's
}

TEST(ImportReport, ListsTwentyWarningsAndCountsTheRest) {
  Report report;
  // Twenty is the edge: with exactly 20 warnings there is no closing line. The 21st is counted in
  // the heading but not listed, and becomes "and 1 more".
  for (int i = 1; i <= 20; ++i) report.warnings.push_back("w" + std::to_string(i));
  auto twenty = report.summary("file", "files");
  EXPECT_NE(twenty.find("\n20 warning(s):\n  - w1\n"), std::string::npos);
  EXPECT_TRUE(twenty.ends_with("\n  - w20"));
  report.warnings.push_back("w21");
  auto more = report.summary("file", "files");
  EXPECT_NE(more.find("\n21 warning(s):"), std::string::npos);
  EXPECT_EQ(more.find("w21"), std::string::npos);
  EXPECT_TRUE(more.ends_with("\n  - w20\n  \u2026 and 1 more"));
}

TEST(ImportReport, JsonKeepsTheFieldOrder) {
  EXPECT_EQ(Report{}.json(),
            R"({"added":0,"updated":0,"unchanged":0,"texts_extracted":0,"photos_indexed":0,"bytes_written":0,"info":[],"warnings":[]})");
}

class Writers : public DriveTest {};

TEST_F(Writers, TextIsAddedThenLeftAloneThenUpdated) {
  const auto path = path_of("/persona/notes/a.md");
  Report report;
  ASSERT_TRUE(doc::put_text(drive(), path, "one", 1'700'000'000, report));
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(report.bytes_written, 3u);
  const auto file = root() / "persona/notes/a.md";
  EXPECT_EQ(mtime_of(file), 1'700'000'000);
  const auto before = snapshot(root());

  // A later time alone does not count as a change. The bytes match, so the file keeps its first
  // time, which the equal snapshots prove.
  ASSERT_TRUE(doc::put_text(drive(), path, "one", 1'800'000'000, report));
  EXPECT_EQ(report.unchanged, 1u);
  EXPECT_EQ(snapshot(root()), before);

  ASSERT_TRUE(doc::put_text(drive(), path, "two!", std::nullopt, report));
  EXPECT_EQ(report.updated, 1u);
  // The count runs on in the same report: 3 bytes for "one", none for the repeat, 4 for "two!".
  EXPECT_EQ(report.bytes_written, 7u);
  EXPECT_EQ(read_file(file), "two!");
}

TEST_F(Writers, RemovedItemsStayRemoved) {
  const auto path = path_of("/persona/chats/gone.md");
  // The mark is set although no file was ever there, so it is the mark itself that holds the
  // writers back. Both puts succeed and count as unchanged, so an import does not fail on an item
  // the user removed.
  ASSERT_TRUE(removed::mark(drive(), path));
  Report report;
  ASSERT_TRUE(doc::put_text(drive(), path, "text", std::nullopt, report));
  ASSERT_TRUE(doc::put_file(drive(), path, "bytes", std::nullopt, report));
  EXPECT_EQ(report.unchanged, 2u);
  EXPECT_EQ(report.added, 0u);
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/chats/gone.md"));
}

TEST_F(Writers, AStandInWithTheSameOriginalStaysAStandIn) {
  using Writer = Status (*)(const Drive&, const VPath&, std::string_view, filing::Mtime, Report&);
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"put_text", doc::put_text}, {"put_file", doc::put_file}, {"store_file", filing::store_file}};
  for (const auto& [name, writer] : writers) {
    const auto path = path_of(std::string("/persona/") + name + ".md");
    make_stand_in(drive(), path.str(), "kept in the cloud");
    Report report;
    // The same bytes as the original must not bring the file back to disk: nothing is written, and
    // the path stays evicted.
    ASSERT_TRUE(writer(drive(), path, "kept in the cloud", std::nullopt, report)) << name;
    EXPECT_EQ(report.unchanged, 1u) << name;
    EXPECT_EQ(report.bytes_written, 0u) << name;
    EXPECT_TRUE(standins::is_evicted(drive(), path)) << name;

    ASSERT_TRUE(writer(drive(), path, "new words", std::nullopt, report)) << name;
    EXPECT_EQ(report.updated, 1u) << name;
    EXPECT_EQ(read_file(root() / "persona" / (std::string(name) + ".md")), "new words") << name;
    EXPECT_FALSE(standins::is_evicted(drive(), path)) << name;
    // The index is loaded afresh from the drive, because the eviction has to be gone from the
    // saved state too and not just from the file at the path.
    auto index = standins::load(drive());
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->evicted.contains(path)) << name;
  }
}

TEST_F(Writers, TextWrittenOverAStandInIsIndexedAgain) {
  // UTF-16 text gets a cached UTF-8 copy when it is indexed; put_text indexes only over a stand-in.
  const std::string utf16("\xff\xfeh\0i\0", 6);
  const auto plain = path_of("/persona/plain.txt");
  const auto stand_in = path_of("/persona/stand-in.txt");
  make_stand_in(drive(), stand_in.str(), "old");
  Report report;
  ASSERT_TRUE(doc::put_text(drive(), plain, utf16, std::nullopt, report));
  // Both paths get the same bytes, so the kept copy at the second one can come only from what was
  // there before. Indexing here replaces whatever was known of the old original.
  ASSERT_TRUE(doc::put_text(drive(), stand_in, utf16, std::nullopt, report));
  EXPECT_FALSE(std::filesystem::exists(drive().text_path(plain)));
  EXPECT_EQ(read_file(drive().text_path(stand_in)), "hi");
}

TEST_F(Writers, AStandInIsNotReadForText) {
  make_stand_in(drive(), "/persona/scan.pdf", "%PDF-1.4 original");
  Report report;
  auto indexed = filing::index_text(drive(), path_of("/persona/scan.pdf"), report);
  ASSERT_TRUE(indexed);
  EXPECT_FALSE(*indexed);
  EXPECT_TRUE(report.warnings.empty());
}

TEST_F(Writers, NoTextIsKeptOfWhatALinkLeadsTo) {
  // UTF-16 text would get a kept copy; behind a link, as the file or a folder above it, it is not read.
  TempFolder outside;
  write_file(outside.path() / "a.txt", std::string("\xff\xfeL\0E\0A\0K\0", 10));
  std::filesystem::create_directories(root() / "persona");
  std::filesystem::create_symlink(outside.path() / "a.txt", root() / "persona/link.txt");
  std::filesystem::create_directory_symlink(outside.path(), root() / "persona/box");
  for (const char* path : {"/persona/link.txt", "/persona/box/a.txt"}) {
    Report report;
    auto indexed = filing::index_text(drive(), path_of(path), report);
    // Either refusal is accepted, an error or a plain false. What counts is that no text copy
    // exists afterwards.
    EXPECT_TRUE(!indexed || !*indexed) << path;
    EXPECT_FALSE(std::filesystem::exists(drive().text_path(path_of(path)))) << path;
  }
}

TEST_F(Writers, SomethingUnreadableAtThePathIsAnErrorNotANewFile) {
  // A folder in the place of the note exists but cannot be read as a file. Treating that like a
  // missing file would count an addition that never took place.
  std::filesystem::create_directories(root() / "persona/x.md");
  Report report;
  auto put = doc::put_text(drive(), path_of("/persona/x.md"), "text", std::nullopt, report);
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().is<error::Io>()) << put.error().debug();
  EXPECT_EQ(report.added, 0u);
}

TEST_F(Writers, AFolderReachedThroughALinkIsRefused) {
  TempFolder outside;
  std::filesystem::create_symlink(outside.path(), root() / "persona/elsewhere");
  Report report;
  auto put = doc::put_text(drive(), path_of("/persona/elsewhere/a.md"), "text", std::nullopt, report);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().message(), "Drive copies cannot read or write through links.");
  // The error alone would not show that the link was left unfollowed; the empty target folder
  // does.
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST_F(Writers, FilesAreMarkedAsDownloadedAndTextsAreNot) {
  Report report;
  ASSERT_TRUE(doc::put_file(drive(), path_of("/persona/in/a.bin"), std::string("\0\1", 2), std::nullopt, report));
  ASSERT_TRUE(doc::put_text(drive(), path_of("/persona/in/b.md"), "b", std::nullopt, report));
  char value[128] = {};
  const auto size = ::getxattr((root() / "persona/in/a.bin").c_str(), files::kQuarantineAttribute, value, sizeof value);
  // Some file systems have no user attributes, and the call then fails with ENOTSUP. The test is
  // skipped there, since the missing mark says nothing about the writer.
  if (size < 0 && errno == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
  ASSERT_GT(size, 0);
  // An attribute value has no closing NUL that can be relied on, so the string is built from the
  // returned size.
  const std::string mark(value, static_cast<std::size_t>(size));
  EXPECT_TRUE(mark.starts_with("0081;")) << mark;
  EXPECT_TRUE(mark.ends_with(";Pemrik;")) << mark;
  EXPECT_LT(::getxattr((root() / "persona/in/b.md").c_str(), files::kQuarantineAttribute, value, sizeof value), 0);
  // The number is written in hexadecimal: 255 becomes ff.
  EXPECT_EQ(files::quarantine_value(255), "0081;ff;Pemrik;");
}

TEST_F(Writers, SameBytesAreNotWrittenAgain) {
  const auto path = path_of("/persona/in/photo.jpg");
  Report report;
  ASSERT_TRUE(doc::put_file(drive(), path, "jpeg bytes", 1'600'000'000, report));
  const auto before = snapshot(root());
  ASSERT_TRUE(doc::put_file(drive(), path, "jpeg bytes", 1'600'000'000, report));
  EXPECT_EQ(report.unchanged, 1u);
  EXPECT_EQ(snapshot(root()), before);
  Report again;
  ASSERT_TRUE(filing::store_file(drive(), path, "jpeg bytes", std::nullopt, again));
  EXPECT_EQ(again.updated, 1u);
}

TEST_F(Writers, WhatHappensWhileAWriteWaitsForTheLockDecidesIt) {
  // The bytes are written ahead of the lock; what the path holds once the lock is theirs
  // decides whether they take its name.
  enum class Meanwhile { Nothing, Removed, SameBytes, OtherBytes };
  // One row is one interleaving: whether text or a file is written, what happens while the writer
  // waits, the three counts expected, and what the path holds at the end.
  struct Case {
    bool text;
    Meanwhile meanwhile;
    std::uint64_t added, updated, unchanged;
    std::optional<std::string> left;  // the path's content at the end
  };
  // For example, OtherBytes puts "old" at the path during the wait, so a write that began with no
  // file there still counts as updated, and "new" replaces "old". SameBytes makes the same write
  // unchanged.
  const Case cases[] = {
      {true, Meanwhile::Nothing, 1, 0, 0, "new"},          {false, Meanwhile::Nothing, 1, 0, 0, "new"},
      {true, Meanwhile::Removed, 0, 0, 1, std::nullopt},   {false, Meanwhile::Removed, 0, 0, 1, std::nullopt},
      {true, Meanwhile::SameBytes, 0, 0, 1, "new"},        {false, Meanwhile::SameBytes, 0, 0, 1, "new"},
      {true, Meanwhile::OtherBytes, 0, 1, 0, "new"},       {false, Meanwhile::OtherBytes, 0, 1, 0, "new"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // A new name per case keeps the removal marks and files of earlier cases out of the way. The
    // trace above takes n before it is raised, so it shows the number in the file name.
    const auto name = fmt::format("case{}.md", n++);
    const auto path = path_of("/persona/notes/" + name);
    const auto file = root() / "persona/notes" / name;
    // The lock must be held before the thread starts, or the writer could finish before anything
    // happens in between. The loop on wanted() then waits until the writer is asking for the lock,
    // so the change below falls inside its wait.
    auto held = standins::lock(drive());
    ASSERT_TRUE(held);
    Report report;
    Status put;
    std::thread writer([&] {
      put = c.text ? doc::put_text(drive(), path, "new", std::nullopt, report)
                   : doc::put_file(drive(), path, "new", std::nullopt, report);
    });
    while (!held->wanted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.meanwhile == Meanwhile::Removed) {
      ASSERT_TRUE(removed::mark(drive(), path));
    }
    if (c.meanwhile == Meanwhile::SameBytes) write_file(file, "new");
    if (c.meanwhile == Meanwhile::OtherBytes) write_file(file, "old");
    // Assigning an error destroys the lock held in the result. This has to come before the join,
    // because the writer cannot end while the lock is kept from it.
    held = fail(Error(error::Closed{}));  // released
    writer.join();
    ASSERT_TRUE(put) << put.error().message();
    // The report and the status belong to the writer thread until the join, so they are read only
    // after it.
    EXPECT_EQ(std::tuple(report.added, report.updated, report.unchanged), std::tuple(c.added, c.updated, c.unchanged));
    if (c.left) EXPECT_EQ(read_file(file), *c.left);
    else EXPECT_FALSE(std::filesystem::exists(file));
    // Nothing but the path itself is left in its folder.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      EXPECT_TRUE(entry.path().filename().string().starts_with("case")) << entry.path();
  }
}

TEST_F(Writers, PlacesForItems) {
  write_file(root() / "persona/f/a.txt", "");
  write_file(root() / "persona/f/a (2).txt", "");
  auto child = filing::unique_child(drive(), path_of("/persona/f"), "a.txt");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->str(), "/persona/f/a (3).txt");
  // A place the state keeps for an item not written yet is taken too.
  state::SourceState kept;
  // The file does not exist on disk. Without the state, (3) would be handed out a second time and
  // two items would share one place.
  kept.items["other"] = state::ItemState{"/persona/f/a (3).txt", std::nullopt};
  EXPECT_EQ(filing::unique_child(drive(), path_of("/persona/f"), "a.txt", &kept)->str(), "/persona/f/a (4).txt");

  auto unknown = filing::source_folder(drive(), "work", "ChatGPT", "me");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<error::UnknownVault>());
  // A name of 300 letters is cut to 120 for the folder.
  auto folder = filing::source_folder(drive(), "persona", "ChatGPT", std::string(300, 'x'));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->name().size(), 120u);
  EXPECT_EQ(filing::md_path(path_of("/persona"), "a: b")->str(), "/persona/a b.md");
  // Years are padded to four digits, so 987 becomes 0987 and names made from dates sort by time.
  const auto parts = ingest::date_parts(std::chrono::year_month_day{std::chrono::year(987), std::chrono::month(3),
                                                                     std::chrono::day(4)});
  EXPECT_EQ(parts, (std::array<std::string, 3>{"0987", "03", "04"}));
}

TEST_F(Writers, TextsInOtherEncodingsGetAUtf8Copy) {
  Report report;
  // "hi" in UTF-16 with its byte-order mark.
  ASSERT_TRUE(doc::put_file(drive(), path_of("/persona/in/u16.txt"), std::string("\xff\xfeh\0i\0", 6), std::nullopt,
                            report));
  EXPECT_EQ(read_file(drive().text_path(path_of("/persona/in/u16.txt"))), "hi");
  EXPECT_EQ(report.texts_extracted, 0u);
  // A leftover copy is planted for a path whose file is plain UTF-8. Such a file is searched
  // directly, so writing it has to delete the copy, or the old words would still be found.
  write_file(drive().text_path(path_of("/persona/in/plain.txt")), "stale");
  ASSERT_TRUE(doc::put_file(drive(), path_of("/persona/in/plain.txt"), "plain", std::nullopt, report));
  EXPECT_FALSE(std::filesystem::exists(drive().text_path(path_of("/persona/in/plain.txt"))));
}

TEST_F(Writers, OldTextsAreReadAgainOnceWhenTheRulesChange) {
  // Both files are put on disk directly, past the import functions, so no text has been kept for
  // them yet.
  write_file(root() / "persona/old/u16.txt", std::string("\xff\xfeo\0k\0", 6));
  write_file(root() / "persona/old/page.html", "<p>by hand</p>");
  Report report;
  ASSERT_TRUE(filing::refresh_texts(drive(), report));
  ASSERT_EQ(report.info.size(), 1u);
  EXPECT_EQ(report.info[0], "Read 2 files already in your drive again, so more of them can be searched.");
  // The page's text was extracted; the other file's was only decoded.
  EXPECT_EQ(report.texts_extracted, 1u);
  EXPECT_EQ(read_file(drive().state_dir() / "text-version"), filing::current_text_version());
  // The second call finds the rules recorded and the files unchanged, so it adds no line. The
  // recorded version does not stop later refreshes from picking up changed files, as the next test
  // shows.
  ASSERT_TRUE(filing::refresh_texts(drive(), report));
  EXPECT_EQ(report.info.size(), 1u);
}

// A file edited, replaced or removed by hand after its text was kept: the old text is never
// given as the file's, and the next refresh reads the file again or drops the text.
TEST_F(Writers, KeptTextsOfFilesChangedByHandAreNotTheirTexts) {
  const auto page = path_of("/persona/in/page.html");
  const auto notes = path_of("/persona/in/notes.txt");
  const auto gone = path_of("/persona/old/gone.html");
  Report report;
  // Written with past times, as an import does; the hand edits below get the time of now.
  ASSERT_TRUE(doc::put_file(drive(), page, "<p>alpha words</p>", 1'700'000'000, report));
  // The literal is split after the byte-order mark because a hex escape takes in as many hex
  // digits as follow, and the a of alpha is one. The length, 2 + 5 * 2 = 12, is given because the
  // text holds NUL bytes.
  ASSERT_TRUE(doc::put_file(drive(), notes, std::string("\xff\xfe" "a\0l\0p\0h\0a\0", 12), 1'700'000'000, report));
  ASSERT_TRUE(doc::put_file(drive(), gone, "<p>alpha gone</p>", 1'700'000'000, report));
  ASSERT_TRUE(filing::refresh_texts(drive(), report));
  // Gives one path per match, in the order found, so a file with two matches would be listed
  // twice.
  const auto grep = [&](const char* word) {
    search::GrepOptions options;
    options.pattern = word;
    auto found = search::grep(drive(), Access::owner(), options);
    EXPECT_TRUE(found) << found.error().message();
    std::vector<std::string> paths;
    for (const auto& match : found->matches) paths.push_back(match.path.str());
    return paths;
  };
  EXPECT_EQ(grep("alpha"), (std::vector<std::string>{"/persona/in/notes.txt", "/persona/in/page.html",
                                                      "/persona/old/gone.html"}));

  write_file(root() / "persona/in/page.html", "<p>bravo words</p>");
  write_file(root() / "persona/in/notes.txt", "bravo notes\n");
  std::filesystem::remove(root() / "persona/old/gone.html");
  // The page now has no valid text: its kept one belongs to the old bytes, and HTML needs
  // extraction first. The notes file became plain UTF-8, so it can be read from the original at
  // once.
  auto stale = tools::cat(drive(), Access::owner(), page, 0, 0);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is<error::NoText>()) << stale.error().message();
  auto own = tools::cat(drive(), Access::owner(), notes, 0, 0);
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own->source, walk::TextSource::Original);
  EXPECT_EQ(own->lines(), std::vector<std::string>{"bravo notes"});
  EXPECT_TRUE(grep("alpha").empty());
  // The page holds bravo as well, but stays out of the results until the refresh extracts its
  // text.
  EXPECT_EQ(grep("bravo"), std::vector<std::string>{"/persona/in/notes.txt"});

  Report refreshed;
  ASSERT_TRUE(filing::refresh_texts(drive(), refreshed));
  // One file is counted, the page. The notes file needs no kept text any more and the third file
  // is gone.
  EXPECT_EQ(refreshed.info, std::vector<std::string>{"Read 1 file already in your drive again, so more of it can be searched."});
  EXPECT_EQ(refreshed.texts_extracted, 1u);
  EXPECT_EQ(grep("bravo"), (std::vector<std::string>{"/persona/in/notes.txt", "/persona/in/page.html"}));
  auto fresh = tools::cat(drive(), Access::owner(), page, 0, 0);
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(fresh->source, walk::TextSource::Extracted);
  // The UTF-8 file is searched as it is; the text of the removed file went with its folder.
  EXPECT_FALSE(std::filesystem::exists(drive().text_path(notes)));
  EXPECT_FALSE(std::filesystem::exists(drive().text_path(gone).parent_path()));
  EXPECT_TRUE(grep("alpha").empty());
}

TEST_F(Writers, TheFirstWriteClearsWhatKilledWritesLeftAnywhereInTheDrive) {
  // The child ends at once and is waited for, which yields a process id that no longer belongs to
  // a running process. It leaves through _exit so that it does not run the exit handlers and
  // buffers copied from the test program.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // The names carry the id of the ended process, in the two forms tested here: one deep inside a
  // vault, one in the state folder.
  const auto left = {root() / "persona/far/away" / fmt::format(".pemrik-new-{}-7.tmp", ended),
                     root() / fmt::format(".pemrik/config.toml.{}-0.tmp", ended)};
  for (const auto& file : left) write_file(file, "half");
  Report report;
  // The write goes to a folder that holds neither leftover, so their removal shows that the whole
  // drive is searched.
  ASSERT_TRUE(doc::put_text(drive(), path_of("/persona/notes/a.md"), "one", std::nullopt, report));
  for (const auto& file : left) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(Writers, AClosedDriveTakesNoWrites) {
  // Without its config file the drive counts as closed, even though the Drive object was opened
  // before.
  std::filesystem::remove(drive().config_file());
  Report report;
  auto put = doc::put_text(drive(), path_of("/persona/a.md"), "x", std::nullopt, report);
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().is<error::Closed>());
}

TEST(LocalClock, ReadsWallClockTimesAcrossClockChanges) {
  ScopedZone zone("Europe/Berlin");
  using std::chrono::year_month_day, std::chrono::year, std::chrono::month, std::chrono::day;
  // 02:30 on 31 March 2024 does not exist there; on 27 October 2024 it occurs twice.
  EXPECT_FALSE(calendar::from_local(year_month_day{year(2024), month(3), day(31)}, 2, 30, 0));
  // The earlier of the two moments is taken: 02:30 in summer time (+02:00) is 00:30 UTC, while the
  // later one would be 01:30 UTC.
  EXPECT_EQ(calendar::from_local(year_month_day{year(2024), month(10), day(27)}, 2, 30, 0),
            utc(2024, 10, 27, 0, 30).time_since_epoch().count());
  EXPECT_EQ(calendar::rfc3339_local(utc(2024, 5, 12, 12, 3).time_since_epoch().count()), "2024-05-12T14:03:00+02:00");
}

TEST(ImportTarget, AccountFallsBackToTheImportersNameThenMe) {
  struct Case {
    std::optional<std::string> account;
    std::optional<std::string_view> fallback;
    std::string expected;
  };
  // A name of blanks counts as missing, so " " falls through to the fallback and " Ana " is
  // trimmed to Ana. When both are blank or unset, "me" is left.
  for (const auto& c : std::vector<Case>{{"  Work mail ", std::nullopt, "Work mail"},
                                         {" ", " Ana ", "Ana"},
                                         {std::nullopt, "Ana", "Ana"},
                                         {"", " ", "me"},
                                         {std::nullopt, std::nullopt, "me"}})
    EXPECT_EQ(filing::account(filing::Target{"personal", c.account}, c.fallback), c.expected);
}

}  // namespace
}  // namespace pemrik_core::testing
