/*
 * Checks how Archive opens a zip, a folder or a single file, and how it lists, reads and streams
 * the entries within its limits. The tests build most of their input in a fresh folder, often with
 * the system's zip command, then compare names, bytes, messages, warnings and the remaining
 * budget. The fixture points TMPDIR into that folder before the test body runs, so a count of what
 * lies there tells which temporary copies exist at that moment. Two tests read ready-made zips
 * from the test data folder instead. TMPDIR belongs to the whole process, so tests in one process
 * have to run one after another.
 */
#include "pemrik_core/filing/archive.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pemrik_core::filing::archive {
namespace {

namespace fs = std::filesystem;

// The build has to define PEMRIK_TEST_DATA as something a path can be made from.
const fs::path kData = fs::path(PEMRIK_TEST_DATA) / "archive";

// A scratch folder that also serves as the temporary folder of the archives opened in it,
// so that every test can see what temporary files were left behind.
class Scratch : public testing::Test {
protected:
  void SetUp() override {
    // This has to come before TMPDIR is changed, because temp_directory_path reads that variable
    // itself. mkdtemp replaces the X's in place, so the pattern is a mutable string and afterwards
    // holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "pemrik-archive-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    temp_ = dir_ / "tmp";
    fs::create_directory(temp_);
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    // When TMPDIR was not set, the optional stays empty, and TearDown removes the variable instead
    // of restoring it.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  // TMPDIR is put back before the folder goes. Otherwise the next SetUp would ask for a temporary
  // folder that no longer exists.
  void TearDown() override {
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Takes a name relative to the scratch folder and makes its parent folders, so "src/docs/a.md"
  // needs no preparation. The stream is a temporary that closes at the end of its statement, so
  // the bytes are written out before a caller zips or opens the path.
  fs::path write(const std::string& name, const std::string& bytes) const {
    const auto path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Zips the named files of `folder` (relative to it) into `zip_path` with the zip command.
  static void zip(const fs::path& folder, const fs::path& zip_path, const std::string& files) {
    // The cd makes the entry names relative to the folder. The list of files is left unquoted so
    // that the shell splits it into several names, which means that a name in it can't contain a
    // space.
    const auto command = "cd '" + folder.string() + "' && zip -q -r '" + zip_path.string() + "' " + files;
    // ASSERT_EQ returns from this helper only. The calling test is marked as failed but carries on
    // with its next line.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Folders count as well as files, so an archive's private folder with one copy inside gives 2.
  std::size_t temp_files() const {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(temp_); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }

  // outer.zip: top.txt, docs/ (a folder entry), docs/a.md, .hidden, __MACOSX/._top.txt,
  // c.zip (inner.txt, deep.zip holding d.txt) and bad.zip (not a zip).
  fs::path make_outer() const {
    // The zips are built from the inside out: deep.zip has to exist before c.zip is made, and
    // c.zip before outer.zip.
    const auto src = dir_ / "src";
    write("src/d.txt", "deep");
    zip(src, src / "deep.zip", "d.txt");
    write("src/inner.txt", "inner text");
    zip(src, src / "c.zip", "inner.txt deep.zip");
    write("src/top.txt", "top");
    write("src/docs/a.md", "# A");
    write("src/.hidden", "h");
    write("src/__MACOSX/._top.txt", "mac");
    write("src/bad.zip", "this is not a zip");
    const auto outer = dir_ / "outer.zip";
    // src also holds d.txt, inner.txt and deep.zip by now. They are not named here, so they reach
    // outer.zip only by way of c.zip.
    zip(src, outer, "top.txt docs .hidden __MACOSX c.zip bad.zip");
    return outer;
  }

  fs::path dir_;
  // Lies inside dir_, so removing dir_ clears it too.
  fs::path temp_;
  std::optional<std::string> old_tmpdir_;
};

using ArchiveView = Scratch;

// The picked zip is level zero: c.zip is unpacked and its entries get the prefix "c.zip/", while
// deep.zip inside it stays an ordinary entry. The folder entry docs/ is not listed, only the file
// in it.
TEST_F(ArchiveView, PickedZipUnpacksNestedZipsOneLevelDeep) {
  const auto outer = make_outer();
  {
    auto archive = Archive::open(outer);
    ASSERT_TRUE(archive) << archive.error().message();
    // Nested entries come after every entry of the enclosing zip; a nested zip that does not
    // open is listed as it is.
    EXPECT_EQ(archive->names(), (std::vector<std::string>{"top.txt", "docs/a.md", ".hidden", "__MACOSX/._top.txt",
                                                          "c.zip/inner.txt", "c.zip/deep.zip", "bad.zip"}));
    EXPECT_EQ(*archive->read_text("c.zip/inner.txt"), "inner text");
    EXPECT_EQ(*archive->read("bad.zip"), "this is not a zip");
    EXPECT_EQ(*archive->size("c.zip/inner.txt"), 10u);
    EXPECT_TRUE(archive->warnings().empty());

    const auto temps = temp_files();
    EXPECT_EQ(temps, 2u);  // the private folder and the copy of c.zip (bad.zip left none)
    // The mask keeps the bits of group and others: mode 0600 leaves nothing, while 0644 would
    // leave 0044 and fail.
    for (auto it = fs::recursive_directory_iterator(temp_); it != fs::recursive_directory_iterator(); ++it) {
      const auto perms = fs::status(it->path()).permissions();
      EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << it->path();
    }
    // A moved archive keeps its copies; only the last owner removes them.
    Archive moved = std::move(*archive);
    EXPECT_EQ(*moved.read_text("c.zip/inner.txt"), "inner text");
  }
  // Counted after the block, when both the moved-to and the moved-from archive have been
  // destroyed.
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(ArchiveView, FolderWalkSkipsHiddenNamesAndLinksAndOpensItsZips) {
  const auto outer = make_outer();
  const auto picked = dir_ / "picked";
  fs::create_directories(picked / "x");
  fs::copy_file(outer, picked / "x" / "outer.zip");
  write("picked/a.txt", "a");
  write("picked/sub/b.txt", "b");
  write("picked/.DS_Store", "junk");
  write("picked/.git/config", "[core]");
  write("picked/broken.ZIP", "not a zip");
  // Both targets are also in the folder under their own names, so a walk that followed links would
  // add link.txt and linked-folder/b.txt to the list.
  fs::create_symlink(picked / "a.txt", picked / "link.txt");
  fs::create_directory_symlink(picked / "sub", picked / "linked-folder");

  auto archive = Archive::open(picked);
  ASSERT_TRUE(archive) << archive.error().message();
  const auto names = archive->names();
  // The order of a directory walk is not specified, so the names are compared as a set. A set
  // hides duplicates, which is why the number of names is checked as well.
  const std::set<std::string> got(names.begin(), names.end());
  // Hidden names are skipped only while walking the folder; inside outer.zip they are kept. The
  // zip x/outer.zip already uses up the one level of unpacking, so its c.zip is listed as a file.
  // The file broken.ZIP does not open as a zip and is listed as it is.
  const std::set<std::string> expected = {
      "a.txt", "sub/b.txt", "broken.ZIP", "x/outer.zip/top.txt", "x/outer.zip/docs/a.md",
      "x/outer.zip/.hidden", "x/outer.zip/__MACOSX/._top.txt", "x/outer.zip/c.zip", "x/outer.zip/bad.zip"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_EQ(*archive->read("x/outer.zip/top.txt"), "top");
  EXPECT_EQ(temp_files(), 0u);  // no nested unpacking under a folder
}

TEST_F(ArchiveView, WhatIsPickedDecidesTheShape) {
  const auto outer = make_outer();
  // The upper-case ending shows that letter case does not matter: top.txt is found only if the
  // file was opened as a zip.
  fs::copy_file(outer, dir_ / "Export.ZIP");
  auto upper = Archive::open(dir_ / "Export.ZIP");
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->size("top.txt"));

  // A name that is nothing but ".zip" counts as a plain file. Its bytes are no zip, so a
  // successful open proves that nobody tried to read it as one. It is also listed despite its
  // leading dot, since it was picked itself and not met on a folder walk.
  const auto dot_zip = write(".zip", "anything");
  auto plain = Archive::open(dot_zip);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->names(), std::vector<std::string>{".zip"});

  const auto note = write("notes/note.md", "hello");
  EXPECT_EQ(Archive::open(note)->names(), std::vector<std::string>{"note.md"});

  const auto missing = Archive::open(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Import>());
  EXPECT_EQ(missing.error().message(), "can't open " + (dir_ / "missing").string() +
                                           ": No such file or directory (os error 2)");

  // A picked zip that does not open fails the whole call, unlike one met in a folder or inside
  // another zip, which is only listed.
  const auto fake = write("fake.zip", "PK not really");
  const auto refused = Archive::open(fake);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("not a valid zip: ")) << refused.error().message();
}

TEST_F(ArchiveView, ReadsTextAndJson) {
  const auto picked = dir_ / "picked";
  // A hex escape runs on for as long as hex digits follow. It ends here because h is not one; a
  // text beginning with a to f would have to be split into two literals.
  write("picked/bom.txt", "\xEF\xBB\xBFhello");
  // In UTF-8 the byte E9 starts a sequence of three bytes, and nothing follows it. read_text puts
  // U+FFFD in its place instead of failing.
  write("picked/bad.txt", "caf\xE9");
  write("picked/data.json", "\xEF\xBB\xBF{\"a\": [1, 2]}");
  write("picked/broken.json", "{\"a\": ");
  auto archive = Archive::open(picked);
  ASSERT_TRUE(archive);
  EXPECT_EQ(*archive->read_text("bom.txt"), "hello");
  // read returns the bytes untouched, with the byte order mark that read_text drops.
  EXPECT_EQ(*archive->read("bom.txt"), "\xEF\xBB\xBFhello");
  EXPECT_EQ(*archive->read_text("bad.txt"), "caf\uFFFD");
  EXPECT_EQ(archive->read_json("data.json")->at("a"), nlohmann::json::array({1, 2}));
  const auto broken = archive->read_json("broken.json");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("broken.json is not valid JSON: ")) << broken.error().message();

  const auto missing = archive->read("nope.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "nope.txt is not in " + picked.string());
  EXPECT_FALSE(archive->size("nope.txt"));
  // The callback itself would succeed, so the failure can only come from looking up the name.
  EXPECT_FALSE(archive->stream("nope.txt", [](Reader&) -> Status { return {}; }));

  EXPECT_EQ(parent("a/b/c.txt"), "a/b");
  EXPECT_EQ(parent("c.txt"), "");
  EXPECT_EQ(file_name("a/b/c.txt"), "c.txt");
  EXPECT_EQ(file_name("c.txt"), "c.txt");
}

TEST_F(ArchiveView, MatchingTestsTheLowerCasedFileName) {
  // The predicate sees "report.json", but the result holds the full name in its original case.
  write("picked/Folder/REPORT.JSON", "{}");
  // JSON is only the folder here, and the predicate is not given folder names, so this file must
  // not match.
  write("picked/JSON/other.txt", "");
  write("picked/\u00c9T\u00c9.Json", "{}");
  auto archive = Archive::open(dir_ / "picked");
  ASSERT_TRUE(archive);
  auto found = archive->matching([](std::string_view name) { return name.ends_with(".json"); });
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Folder/REPORT.JSON", "\u00c9T\u00c9.Json"}));
  EXPECT_EQ(archive->matching([](std::string_view name) { return name == "\u00e9t\u00e9.json"; }),
            std::vector<std::string>{"\u00c9T\u00c9.Json"});
}

// A name that points outside costs only its own entry: the open succeeds and a warning records
// each one left out. In "a/../../evil.txt" the first ".." returns from a to the root and the
// second one leaves it.
TEST_F(ArchiveView, HostileNamesNeverLeaveTheArchive) {
  auto archive = Archive::open(kData / "hostile-names.zip");
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(archive->names(), (std::vector<std::string>{"abs/a.txt", "dir\\file.txt", "ok.txt",
                                                        "__MACOSX/._ok.txt", ".hidden"}));
  const auto root = (kData / "hostile-names.zip").string();
  // The message holds two backslashes in the third name, written as four in the literal, while
  // names() gives "dir\file.txt" with a single one.
  EXPECT_EQ(archive->warnings(),
            (std::vector<std::string>{
                "left out \"../evil.txt\" in " + root + ": its name points outside the zip",
                "left out \"a/../../evil.txt\" in " + root + ": its name points outside the zip",
                "left out \"..\\\\evil.txt\" in " + root + ": its name points outside the zip"}));
}

TEST_F(ArchiveView, EntriesLyingAboutTheirSizeStopAtTheLimit) {
  Limits limits;
  limits.entry = 1000;
  auto archive = Archive::open(kData / "lying-sizes.zip", limits);
  ASSERT_TRUE(archive) << archive.error().message();
  // inner.zip says 100 bytes but holds 5000: it is not unpacked, only listed.
  EXPECT_EQ(archive->names(), (std::vector<std::string>{"big.txt", "inner.zip"}));
  ASSERT_EQ(archive->warnings().size(), 1u);
  EXPECT_EQ(archive->warnings()[0], "inner.zip holds more than it declares, so it was not unpacked");
  EXPECT_EQ(temp_files(), 1u);  // only the private folder, no copy

  const auto big = archive->read("big.txt");
  ASSERT_FALSE(big);
  // This text does not name the entry, unlike the "is too large to import" message for an entry
  // whose known size is already over the limit.
  EXPECT_EQ(big.error().message(), "a file in the zip is too large to import");
  // With room enough the real bytes are read, whatever the zip declares.
  auto roomy = Archive::open(kData / "lying-sizes.zip");
  ASSERT_TRUE(roomy);
  EXPECT_EQ(*roomy->read("big.txt"), std::string(5000, 'z'));
  EXPECT_EQ(*roomy->read("inner.zip/filler.txt"), std::string(4800, 'y'));
}

TEST_F(ArchiveView, SizeLimitsOfEntries) {
  write("src/1000.txt", std::string(1000, 'a'));
  write("src/5000.txt", std::string(5000, 'b'));
  zip(dir_ / "src", dir_ / "sizes.zip", "1000.txt 5000.txt");
  Limits limits;
  limits.entry = 1000;
  auto zipped = Archive::open(dir_ / "sizes.zip", limits);
  ASSERT_TRUE(zipped);
  // The limit is inclusive: 1000 bytes pass under a limit of 1000.
  EXPECT_EQ(zipped->read("1000.txt")->size(), 1000u);
  EXPECT_EQ(zipped->read("5000.txt").error().message(), "5000.txt is too large to import");
  auto folder = Archive::open(dir_ / "src", limits);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->read("1000.txt")->size(), 1000u);
  EXPECT_EQ(folder->read("5000.txt").error().message(), "5000.txt is too large to import");
  EXPECT_EQ(folder->budget(), limits.budget);  // file entries are not charged

  // With the real limit a sparse file one byte over 2 GiB is refused before it is read.
  const auto huge = dir_ / "huge" / "huge.bin";
  fs::create_directories(huge.parent_path());
  { std::ofstream(huge) << ""; }
  // resize_file needs an existing file, hence the empty one above. Growing it writes no data, so
  // on file systems with sparse files it takes next to no disk space.
  fs::resize_file(huge, 2 * kGiB + 1);
  auto sparse = Archive::open(huge.parent_path());
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->read("huge.bin").error().message(), "huge.bin is too large to import");
  // The limit applies to reading; asking for the size still works.
  EXPECT_EQ(*sparse->size("huge.bin"), 2 * kGiB + 1);
}

TEST_F(ArchiveView, BudgetChargesZipReadsAndStreams) {
  write("src/200.txt", std::string(200, 'c'));
  zip(dir_ / "src", dir_ / "b.zip", "200.txt");
  Limits limits;
  limits.budget = 100;
  auto archive = Archive::open(dir_ / "b.zip", limits);
  ASSERT_TRUE(archive);
  const auto read = archive->read("200.txt");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            (dir_ / "b.zip").string() + " unpacks to more than 64 GB, which is more than Pemrik will read");
  // The refused read took nothing, so the stream below starts with all 100 bytes.
  EXPECT_EQ(archive->budget(), 100u);

  const auto streamed = archive->stream("200.txt", [](Reader& reader) -> Result<std::string> {
    std::string out;
    // 100 is not a multiple of 7, so at least one read has to return less than a full buffer.
    char buffer[7];
    while (true) {
      auto n = reader.read(buffer, sizeof buffer);
      if (!n) return fail(n.error());
      if (*n == 0) return out;
      out.append(buffer, *n);
    }
  });
  ASSERT_TRUE(streamed);
  // Where read refuses, stream hands out what the budget allows: 100 of the 200 bytes arrive, and
  // then a read of 0 ends the loop as the end of an entry would.
  EXPECT_EQ(*streamed, std::string(100, 'c'));
  EXPECT_EQ(archive->budget(), 0u);

  // A callback's failure comes back as it is, after the budget is charged.
  write("src2/f.txt", "file bytes");
  // Streaming a plain file is charged to the budget, although read on a folder's file is not.
  auto folder = Archive::open(dir_ / "src2", limits);
  const auto failed = folder->stream("f.txt", [](Reader& reader) -> Status {
    char buffer[4];
    (void)reader.read(buffer, 4);
    return fail(error::Import{"stopped"});
  });
  EXPECT_EQ(failed.error().message(), "stopped");
  EXPECT_EQ(folder->budget(), 100u - 10u);  // the reader filled one chunk of the file
}

// Readers on several threads at once: each gets its entries whole while the zips are taken
// and given back under one limit of open zips, and streams read side by side share the one
// budget, never reading more than it together.
TEST_F(ArchiveView, ReadersOnSeveralThreadsShareTheZipsAndTheBudget) {
  // Every file is filled with a letter of its own, 'a' to 'h', so bytes from the wrong entry show
  // up in the comparison.
  for (int i = 0; i < 8; ++i) write("src/e" + std::to_string(i) + ".txt", std::string(300, static_cast<char>('a' + i)));
  zip(dir_ / "src", dir_ / "a.zip", "e0.txt e1.txt e2.txt e3.txt");
  zip(dir_ / "src", dir_ / "b.zip", "e4.txt e5.txt e6.txt e7.txt");
  fs::create_directory(dir_ / "both");
  fs::rename(dir_ / "a.zip", dir_ / "both" / "a.zip");
  fs::rename(dir_ / "b.zip", dir_ / "both" / "b.zip");
  Limits limits;
  // With room for one open zip and entries in two, the threads keep making each other's zip give
  // way.
  limits.open_zips = 1;
  auto archive = Archive::open(dir_ / "both", limits);
  ASSERT_TRUE(archive);
  const auto entry = [](int i) { return std::string(i < 4 ? "a.zip/e" : "b.zip/e") + std::to_string(i) + ".txt"; };
  const auto drain = [](Reader& reader) -> Result<std::string> {
    std::string out;
    char buffer[5];  // small reads, so that the two streams take turns at the budget
    while (true) {
      auto n = reader.read(buffer, sizeof buffer);
      if (!n) return fail(n.error());
      if (*n == 0) return out;
      out.append(buffer, *n);
    }
  };
  {
    // Each thread writes only to its own slot, so no lock is needed, and the slots are checked
    // after the join.
    std::vector<std::string> failures(4);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round)
          for (int i = 0; i < 8; ++i) {
            // The offset starts each thread on a different entry: thread 3 goes through e3 to e7
            // and then e0 to e2, so the threads ask for both zips at once.
            const auto name = entry((i + t) % 8);
            const auto expected = std::string(300, static_cast<char>('a' + (i + t) % 8));
            auto got = (i % 2) ? archive->read(name) : archive->stream(name, drain);
            if (!got || *got != expected) failures[t] = name;
          }
      });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(failures, std::vector<std::string>(4));
    EXPECT_LE(archive->open_zip_count(), 1u);
    // 4 threads times 20 rounds times 8 entries times 300 bytes makes 192000 bytes, with read and
    // stream charged alike.
    EXPECT_EQ(archive->budget(), limits.budget - 4u * 20 * 8 * 300);
  }

  limits.budget = 450;
  auto bounded = Archive::open(dir_ / "both", limits);
  ASSERT_TRUE(bounded);
  std::string first, second;
  std::thread other([&] { first = *bounded->stream(entry(0), drain); });
  second = *bounded->stream(entry(4), drain);
  other.join();
  // The two entries hold 600 bytes together. How the 450 are split depends on timing, but neither
  // stream can get more than 300, so each gets at least 150 and only the sum is fixed.
  EXPECT_EQ(first.size() + second.size(), 450u);
  EXPECT_EQ(bounded->budget(), 0u);
  // A text read line by line that the budget cuts short fails rather than comes back cut.
  auto lines = Archive::open(dir_ / "both", limits);
  ASSERT_TRUE(lines);
  // The first text takes 300 of the 450 bytes. The 150 left can't cover the second one, which
  // therefore fails.
  EXPECT_EQ(lines->read_lines(entry(1))->size(), 300u);
  EXPECT_FALSE(lines->read_lines(entry(2)));
}

// Long lines count against what one import's long values may hold, across its entries: once
// it is spent, a further long line is left out with the warning, and short ones still come in.
TEST_F(ArchiveView, LongLinesAreBoundedTogetherAcrossTheImport) {
  const std::string long_line(kLongValue + 10, 'x');
  write("chats/a.txt", "one\n" + long_line + "\ntwo\n");
  write("chats/b.txt", long_line + "\nthree\n");
  Limits limits;
  // Room for one long line with 5 bytes to spare, so the second one can't fit.
  limits.long_values = long_line.size() + 5;
  auto archive = Archive::open(dir_ / "chats", limits);
  ASSERT_TRUE(archive);
  // The order of these two reads matters: a.txt has to spend the shared allowance before b.txt is
  // read.
  EXPECT_EQ(*archive->read_lines("a.txt"), "one\n" + long_line + "\ntwo\n");
  EXPECT_EQ(*archive->read_lines("b.txt"), "three\n");
  EXPECT_EQ(archive->warnings(), std::vector<std::string>{crowded_warning("b.txt", 1, true)});
  // Pins the wording itself, which the comparison above can't do because it calls the same
  // function.
  EXPECT_EQ(crowded_warning("b.txt", 1, true),
            "b.txt: 1 line over 8 MB came after 128 MB of such texts, more than Pemrik keeps from one import, so it "
            "was left out");
}

// Copying a nested zip out is charged during open. The fixed zip records of inner.zip alone take
// 30 + 46 + 22 = 98 bytes, more than the budget of 50 however well the payload compresses. Running
// out of budget fails the open, and the private folder is removed as well.
TEST_F(ArchiveView, NestedZipsBeyondTheBudgetFailTheOpenAndLeaveNothing) {
  write("src/payload.txt", std::string(4000, 'p'));
  zip(dir_ / "src", dir_ / "src" / "inner.zip", "payload.txt");
  zip(dir_ / "src", dir_ / "outer.zip", "inner.zip");
  Limits limits;
  limits.budget = 50;
  const auto opened = Archive::open(dir_ / "outer.zip", limits);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            (dir_ / "outer.zip").string() + " unpacks to more than 64 GB, which is more than Pemrik will read");
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(ArchiveView, KeepsAtMostSixteenZipsOpen) {
  write("src/one.txt", "1");
  zip(dir_ / "src", dir_ / "one.zip", "one.txt");
  fs::create_directory(dir_ / "many");
  for (int i = 0; i < 20; ++i) fs::copy_file(dir_ / "one.zip", dir_ / "many" / ("z" + std::to_string(i) + ".zip"));
  auto archive = Archive::open(dir_ / "many");
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->names().size(), 20u);
  // With 20 zips and room for 16, some have to be closed during the first round. The second round
  // shows that those can be read again.
  for (int round = 0; round < 2; ++round)
    for (const auto& name : archive->names()) {
      EXPECT_EQ(*archive->read(name), "1");
      EXPECT_LE(archive->open_zip_count(), 16u);
    }
}

TEST_F(ArchiveView, HugeJsonIsRefusedBeforeParsing) {
  std::string commas(50'000'000, ',');
  // One bracket, 50,000,000 commas and 12,914,559 spaces make exactly 60 MiB. Neither of the two
  // files is valid JSON, so the message tells whether the text was refused beforehand or reached
  // the parser.
  write("json/many.json", "[" + commas + std::string(60 * 1024 * 1024 - 50'000'001, ' '));
  // 47 MiB is 49,283,072 commas, just under the 50,000,000 of the other file.
  write("json/under.json", std::string(47 * 1024 * 1024, ','));
  auto archive = Archive::open(dir_ / "json");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->read_json("many.json").error().message(), "many.json is too large to read");
  const auto under = archive->read_json("under.json");
  ASSERT_FALSE(under);
  EXPECT_TRUE(under.error().message().starts_with("under.json is not valid JSON: "));
}

}  // namespace
}  // namespace pemrik_core::filing::archive
