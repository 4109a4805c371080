/*
 * Checks the naming helpers: turning any text into a usable file name, finding or creating a free
 * name in a folder, and setting a file's modification time. The name cleaning tests work on
 * strings alone, while the others use real files in a temporary folder that goes away with its
 * test. unique_path only picks a name, whereas create_unique_dir also makes the folder and can ask
 * a callback about each name already taken. Both try the plain name first, then count from (2) up
 * to kMaxTries.
 */
#include "pemrik_core/naming.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace pemrik_core::naming {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
  TempFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs a string it can change. path_
    // copies the result before that buffer goes away.
    std::string pattern = (fs::temp_directory_path() / "pemrik-naming-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  void touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }

private:
  fs::path path_;
};

TEST(SafeName, CleansAnyText) {
  struct Case { std::string text; std::size_t limit; std::string name; };
  // Forbidden and control characters turn into spaces, runs of spaces shrink to one, and dots and
  // spaces at the ends go; if nothing is left, the name is "untitled". The literal with \xff is
  // split because the b after it would be read as another hex digit. Only the whole part before
  // the first dot counts as a device name, so CONSOLE and com10 stay as they are.
  const std::vector<Case> cases = {
      {"  a:b  c ", 150, "a b c"},
      {"...hidden", 150, "hidden"},
      {"?", 150, "untitled"},
      {"...", 150, "untitled"},
      {"", 150, "untitled"},
      {"word\t\u00a0\u3000word", 150, "word word"},
      {"a*b/c<d>e?f\\g|h\"i", 150, "a b c d e f g h i"},
      {"line\nbreak\r\x7f\u0085end", 150, "line break end"},
      {"\u2028\u2029lead", 150, "lead"},
      {". . x", 150, "x"},
      {"trailing...", 150, "trailing"},
      {"Caf\u00e9 r\u00e9sum\u00e9 \u65e5\u8a18.md", 150, "Caf\u00e9 r\u00e9sum\u00e9 \u65e5\u8a18.md"},
      {"bad\xff" "byte", 150, "bad\uFFFD" "byte"},
      // Reserved device names, whatever their case and extension.
      {"con.txt", 150, "con_.txt"},
      {"LPT1", 150, "LPT1_"},
      {"Aux.tar.gz", 150, "Aux_.tar.gz"},
      {"com\u00b2", 150, "com\u00b2_"},
      {"conout$.log", 150, "conout$_.log"},
      {"CONSOLE.txt", 150, "CONSOLE.txt"},
      {"com10", 150, "com10"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize(c.text, c.limit), c.name) << c.text;
}

// Limits count bytes and include the extension: 150 leaves 146 for the stem before ".pdf". Three
// Arabic letters of two bytes each plus the dot take 7, leaving 93 of 100.
TEST(SafeName, LongNamesKeepAShortExtension) {
  const std::string stem(196, 'a');
  const auto pdf = sanitize(stem + ".pdf", 150);
  EXPECT_EQ(pdf, std::string(146, 'a') + ".pdf");

  // Eleven characters after the dot are too many for an extension, so the name is cut like plain
  // text.
  const auto eleven = sanitize(stem + ".abcdefghijk", 150);
  EXPECT_EQ(eleven, std::string(150, 'a'));

  // A space after the last dot means no extension.
  const auto spaced = sanitize(stem + ".p df", 150);
  EXPECT_EQ(spaced, std::string(150, 'a'));

  // Digits and letters of any script make an extension.
  EXPECT_EQ(sanitize(stem + ".\u0645\u0644\u0641", 100), std::string(93, 'a') + ".\u0645\u0644\u0641");

  // Dots and spaces before the extension go when the cut ends on them.
  EXPECT_EQ(sanitize("abc  .. x.md", 8), "abc.md");
}

TEST(SafeName, CutsOnCharacterBoundaries) {
  // "a" then é (2 bytes): a cut at 2 bytes falls inside é and moves before it.
  EXPECT_EQ(sanitize("a\u00e9\u00e9", 2), "a");
  // Each character takes 3 bytes, so 7 bytes hold two of them and the odd byte stays unused.
  EXPECT_EQ(sanitize("\u65e5\u8a18\u65e5", 7), "\u65e5\u8a18");
  // The text has 16 bytes, so each of these limits cuts it. At 1 the first é does not fit and
  // "untitled" takes over; at 6 the cut falls just after a space, which must go too.
  for (std::size_t limit = 1; limit < 12; ++limit) {
    const auto name = sanitize("\u00e9t\u00e9 \u00e0 Z\u00fcrich", limit);
    EXPECT_LE(name.size(), std::max<std::size_t>(limit, 8));  // "untitled" at worst
    EXPECT_NE(name.back(), ' ');
  }
}

TEST(SafeName, LimitSmallerThanTheExtension) {
  // The extension is kept whole even when it alone passes the limit, and the stem still gets one
  // byte, so the result has 5 bytes for a limit of 3.
  EXPECT_EQ(sanitize("a" + std::string(50, 'b') + ".pdf", 3), "a.pdf");
  // A first character of two bytes does not fit a room of one byte.
  EXPECT_EQ(sanitize("\u00e9" + std::string(50, 'b') + ".pdf", 3), ".pdf");
}

TEST(SafeName, ReservedNamesNearTheLimitEnd) {
  // Adding the underscore would pass the limit, and cutting gives the reserved name back.
  EXPECT_EQ(sanitize("nul", 3), "nu_");
  // "con_.txt" needs 8 bytes. With only 7 the underscore replaces the last letter of the stem
  // instead of following it.
  EXPECT_EQ(sanitize("con.txt", 7), "co_.txt");
  EXPECT_EQ(sanitize("con.txt", 8), "con_.txt");
  // The cut leaves "p", which is not reserved, so no underscore is needed.
  EXPECT_EQ(sanitize("prn", 1), "p");
}

TEST(FreeName, CountsUpFromTwo) {
  struct Case { std::vector<std::string> present; std::string name; std::string free; };
  // The number goes before the last extension only. A leading dot or a dot followed by text with a
  // space starts no extension, so there the number goes at the end.
  const std::vector<Case> cases = {
      {{}, "notes.md", "notes.md"},
      {{"notes.md", "notes (2).md"}, "notes.md", "notes (3).md"},
      {{"Meeting notes"}, "Meeting notes", "Meeting notes (2)"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (2).gz"},
      {{"chapter 1.2 notes"}, "chapter 1.2 notes", "chapter 1.2 notes (2)"},
      {{".env"}, ".env", ".env (2)"},
      {{"odd."}, "odd.", "odd (2)."},
  };
  for (const auto& c : cases) {
    TempFolder f;
    for (const auto& name : c.present) f.touch(name);
    const auto found = unique_path(f.path(), c.name);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, f.path() / c.free) << c.name;
    // The name is only found, not reserved: nothing has been created under it.
    EXPECT_FALSE(fs::exists(*found));
  }
}

TEST(FreeName, DanglingLinkCountsAsTaken) {
  TempFolder folder;
  // The link's target is missing, so a check that follows links would call a.md free. The link
  // itself has to count.
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "a.md");
  EXPECT_EQ(*unique_path(folder.path(), "a.md"), folder.path() / "a (2).md");
}

TEST(FreeName, GivesUpAfterTheLastTry) {
  TempFolder folder;
  folder.touch("x");
  // The plain name is the first try, so these files together with "x" take exactly kMaxTries
  // names.
  for (int n = 2; n <= kMaxTries; ++n) folder.touch("x (" + std::to_string(n) + ")");
  const auto found = unique_path(folder.path(), "x");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is<error::Io>());
  EXPECT_EQ(found.error().message(),
            "no free name for \"x\" in " + folder.path().string() + " after 10000 tries");
}

TEST(NewFolder, TakesTheFirstFreeName) {
  TempFolder folder;
  fs::create_directory(folder.path() / "message");
  fs::create_directory(folder.path() / "message (2)");
  std::vector<fs::path> offered;
  // Returning false means the folder stays taken and the next number is tried.
  const auto made = create_unique_dir(folder.path(), "message", [&](const fs::path& p) {
    offered.push_back(p);
    return false;
  });
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, folder.path() / "message (3)");
  EXPECT_TRUE(fs::is_directory(*made));
  // Only taken names are offered, in the order tried; the one that was free is not.
  EXPECT_EQ(offered, (std::vector<fs::path>{folder.path() / "message", folder.path() / "message (2)"}));
}

TEST(NewFolder, ReusesANameThatWasTakenOver) {
  TempFolder folder;
  fs::create_directory(folder.path() / "message");
  // remove returns true once the folder is gone, which makes create_unique_dir try the same name
  // again.
  const auto made = create_unique_dir(folder.path(), "message", [](const fs::path& p) {
    return fs::remove(p);
  });
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, folder.path() / "message");
}

TEST(NewFolder, TakeOverThatFreesNothingMovesOn) {
  TempFolder folder;
  fs::create_directory(folder.path() / "m");
  // The callback claims success but the folder is still there. Trying the same name for as long as
  // it says true would never end.
  const auto made = create_unique_dir(folder.path(), "m", [](const fs::path&) { return true; });
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, folder.path() / "m (2)");
}

TEST(NewFolder, PassesOnOtherFailures) {
  TempFolder folder;
  // Only a taken name leads to another try; a missing parent fails at once. The callback may be
  // null.
  const auto made = create_unique_dir(folder.path() / "missing", "m", nullptr);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "No such file or directory (os error 2)");
  folder.touch("file");
  EXPECT_EQ(create_unique_dir(folder.path() / "file", "m", nullptr).error().message(),
            "Not a directory (os error 20)");
}

TEST(NewFolder, GivesUpAfterTheLastTry) {
  TempFolder folder;
  int asked = 0;
  const auto made = create_unique_dir(folder.path(), "m", [&](const fs::path&) {
    ++asked;
    return false;
  });
  ASSERT_TRUE(made);  // the first try succeeds
  // asked is still 0, as the first call found "m" free. Now "m" is taken, so asked becomes 1 and
  // "m (2)" is made just before it is tried; then asked is 2 and "m (3)" follows, until the tries
  // run out.
  const auto again = create_unique_dir(folder.path(), "m", [&](const fs::path& p) {
    ++asked;
    // Every candidate turns out taken: someone else keeps making the next folder.
    fs::path next = p.parent_path() / ("m (" + std::to_string(asked + 1) + ")");
    fs::create_directory(next);
    return false;
  });
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is<error::Io>());
  EXPECT_EQ(asked, kMaxTries);
}

TEST(ModificationTime, SetsWholeSecondsAndLeavesAccessTime) {
  TempFolder folder;
  folder.touch("a");
  const auto file = folder.path() / "a";
  // The first entry is the access time, the second the modification time. The odd nanoseconds show
  // which parts set_mtime changes: 7 must become 0, while 5 must stay.
  struct timespec times[2] = {{1000, 5}, {2000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_TRUE(set_mtime(file, 1'700'000'000));
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'700'000'000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 0);
  EXPECT_EQ(info.st_atim.tv_sec, 1000);
  EXPECT_EQ(info.st_atim.tv_nsec, 5);
  // A negative count is a time before the epoch, here exactly one day, and must not be taken for
  // an error.
  ASSERT_TRUE(set_mtime(file, -86400));  // before 1970 works too
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, -86400);

  EXPECT_EQ(set_mtime(folder.path() / "missing", 0).error().message(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pemrik_core::naming
