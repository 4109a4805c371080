/*
 * Checks that walking a drive, building a tree of search candidates and listing them as files all
 * respect an app's rights and the modes of folders. The fixture writes a drive with nested modes,
 * names that differ in case or Unicode form, and a symbolic link. The main test compares the three
 * results, order included, with a plain recursion that asks the access checks about each item
 * separately. The other tests start a tree at a single file or a refused path, and run text
 * searches over kept texts and over many folders.
 */
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/search/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pemrik_core::walk {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;
using testing::write_file;

// Only for literals known to parse: the result is read without a check.
VPath at(std::string_view text) { return *vpath::parse(text); }

// The walk as the access checks answer for each item on its own: what the app sees, and
// the files a search reads.
struct Expected {
  std::vector<std::string> seen;
  // Files only, and a subset of `seen`.
  std::vector<std::string> searched;
};

// The slow reference: depth first, names in byte order, with no decision carried from a folder to
// its contents except that a skipped folder is not entered.
void walk_one_by_one(const Drive& drive, const Access& access, const VPath& folder, bool include_archive,
                     Expected& out) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive.os_path(folder))) names.push_back(entry.path().filename());
  // A directory iterator promises no order, while the results are compared as ordered lists.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.front() == '.') continue;
    auto path = vpath::join(folder, name);
    if (!path) continue;
    if (!access.is_owner() && (access.denied_at(*path) || !access.on_way_to_allowed(*path))) continue;
    // The link itself is looked at, not its target, so /work/linked is neither folder nor file and
    // is skipped; following it would list /home a second time under another path.
    const auto status = fs::symlink_status(drive.os_path(*path));
    if (!fs::is_directory(status) && !fs::is_regular_file(status)) continue;
    const bool visible = access.can_see_in(drive, *path);
    if (visible) out.seen.push_back(path->str());
    if (fs::is_regular_file(status) && visible && access.can_search_in(drive, *path, include_archive))
      out.searched.push_back(path->str());
    // Entered even when the folder itself is not visible, because something below may be:
    // /work/hidden is excluded, but /work/hidden/back is active again.
    if (fs::is_directory(status)) walk_one_by_one(drive, access, *path, include_archive, out);
  }
}

std::vector<std::string> tree_files(const CandidateTree& tree) {
  std::vector<std::string> out;
  if (tree.single) return {tree.single->path.str()};
  if (!tree.top) return out;
  // A std::function, since a lambda held in `auto` can't name itself to recurse. Folders are
  // opened as they are met, so the flat list shows the order the tree gives.
  const std::function<void(const CandidateTree::Entry&)> visit = [&](const CandidateTree::Entry& folder) {
    for (const auto& entry : tree.read(folder)) {
      if (entry.folder) visit(entry);
      else out.push_back(entry.item.path.str());
    }
  };
  visit(*tree.top);
  return out;
}

class CandidatesTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // Needs a file system that keeps plan.md and Plan.md apart, and likewise the composed and
    // decomposed spellings of the same folder name.
    for (const char* file : {"work/projects/plan.md", "work/projects/Plan.md", "work/projects/Secret/b.md",
                             "work/projects/secret.md", "work/projects/notes/deep/x.md", "work/other/c.md",
                             "work/archive/old.md", "work/archive/kept/new.md", "work/hidden/a.md",
                             "work/hidden/back/again.md", "work/projects/excluded.md", "home/d.md",
                             "home/Caf\xC3\xA9/nfc.md", "home/Cafe\xCC\x81/nfd.md", "home/\xC3\x89t\xC3\xA9/e.md",
                             "zeta.md"})
      write_file(root() / file, "flight\n");
    fs::create_symlink(root() / "home", root() / "work/linked");
    // Each of the two folders with a restricting mode holds one set back to active, so a walk
    // can't settle a whole subtree by the mode of its top folder.
    ASSERT_TRUE(tools::set_mode(drive(), "/work/archive", modes::Mode::Archive));
    ASSERT_TRUE(tools::set_mode(drive(), "/work/archive/kept", modes::Mode::Active));
    ASSERT_TRUE(tools::set_mode(drive(), "/work/hidden", modes::Mode::Excluded));
    ASSERT_TRUE(tools::set_mode(drive(), "/work/hidden/back", modes::Mode::Active));
    ASSERT_TRUE(tools::set_mode(drive(), "/work/projects/excluded.md", modes::Mode::Excluded));
  }
  static Access app(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
    access::AppRights rights{"scout", "Scout", {}, {}};
    for (const auto& text : allow) rights.allow.push_back(at(text));
    for (const auto& text : deny) rights.deny.push_back(at(text));
    return Access::of_app(rights);
  }
};

// Access decided per folder and handed down gives what the checks give for each item.
TEST_F(CandidatesTest, FolderStandingsAgreeWithEachItemsOwnChecks) {
  const std::vector<Access> accesses = {
      Access::owner(),
      app({"/work/projects"}, {"/work/projects/SECRET"}),
      app({"/work"}, {"/work/projects/plan.md", "/work/other"}),
      app({"/work/projects/plan.md", "/work/archive/old.md"}),
      app({"/home/caf\xC3\xA9", "/work/hidden/back"}),   // NFC name: both spellings on disk
      app({"/"}, {"/HOME/CAF\xC3\x89", "/home/\xC3\xA9t\xC3\xA9"}),  // folded denials
      app({"/work/projects/notes/deep"}),
      app({}),
  };
  const FileFilter filter;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    for (const bool archive : {false, true}) {
      for (const char* start : {"/", "/work", "/home"}) {
        const Access& access = accesses[i];
        // A start the app can't see has no listing to compare; refusals are tested separately
        // below.
        if (!access.can_see_in(drive(), at(start))) continue;
        Expected expected;
        walk_one_by_one(drive(), access, at(start), archive, expected);
        std::vector<std::string> walked;
        // The walk takes no archive flag, so both rounds expect the same `seen`.
        for (const auto& item : walk(drive(), access, at(start))) walked.push_back(item.path.str());
        EXPECT_EQ(walked, expected.seen) << "access " << i << " from " << start;
        auto tree = candidate_tree(drive(), access, at(start), nullptr, filter, archive, false, true);
        ASSERT_TRUE(tree) << tree.error().message();
        EXPECT_EQ(tree_files(*tree), expected.searched) << "access " << i << " from " << start << " archive " << archive;
        auto files = candidate_files(drive(), access, at(start), nullptr, filter, Sort::Path, archive);
        ASSERT_TRUE(files);
        std::vector<std::string> listed;
        for (const auto& item : *files) listed.push_back(item.path.str());
        EXPECT_EQ(listed, expected.searched) << "access " << i << " from " << start;
      }
    }
  }
}

TEST_F(CandidatesTest, ATreeStartsAtAFileOrRefusesWhatTheAppMayNotSee) {
  const Access scout = app({"/work/projects"}, {"/work/projects/secret"});
  // The start is found despite its capitals, and the denial of "secret" does not reach
  // "secret.md", as it covers whole names only.
  auto one = candidate_tree(drive(), scout, at("/work/projects/SECRET.MD"), nullptr, {}, false, false, true);
  ASSERT_TRUE(one);
  EXPECT_EQ(tree_files(*one), std::vector<std::string>{"/work/projects/secret.md"});
  // Denied, outside the allowed folder, not there at all, and excluded: all four give the same
  // kind of error, so its type does not tell an app which of them applies.
  for (const char* hidden : {"/work/projects/Secret", "/work/other", "/work/nowhere", "/work/projects/excluded.md"}) {
    auto refused = candidate_tree(drive(), scout, at(hidden), nullptr, {}, false, false, true);
    ASSERT_FALSE(refused) << hidden;
    EXPECT_TRUE(refused.error().is<error::NotFound>()) << refused.error().message();
  }
}

// Plain text files are read in place unless an extracted text is kept for them, which is read instead.
TEST_F(CandidatesTest, KeptTextsOfPlainFilesAreSearchedInsteadOfTheFiles) {
  write_file(root() / "notes/a.md", "on disk\n");
  write_file(root() / "notes/b.md", "on disk\n");
  // The kept text sits under the file's own drive path with ".txt" added after the full name.
  write_file(root() / ".pemrik/text/notes/a.md.txt", "kept text\n");
  search::GrepOptions options;
  options.pattern = "text";
  options.path = at("/notes");
  auto kept = search::grep(drive(), Access::owner(), options);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->matches.size(), 1u);
  EXPECT_EQ(kept->matches[0].path, at("/notes/a.md"));
  // Both files hold "disk" on disk, yet only b.md may match: for a.md the kept text replaces the
  // file's content and is not searched in addition.
  options.pattern = "disk";
  auto plain = search::grep(drive(), Access::owner(), options);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->matches.size(), 1u);
  EXPECT_EQ(plain->matches[0].path, at("/notes/b.md"));
}

// A search whose folders are read on the reading threads adds files in walk order, within
// the caps, whatever the number of folders.
TEST_F(CandidatesTest, TheDriveSearchKeepsWalkOrderAndCaps) {
  std::vector<std::string> expected;
  for (int f = 0; f < 40; ++f) {
    for (int n = 0; n < 30; ++n) {
      const std::string name = "many/f" + std::to_string(f) + "/s" + std::to_string(n % 3) + "/n" + std::to_string(n) + ".md";
      // In each of the 40 folders n = 0, 4, ... 28 match, which makes 8 files per folder and 320
      // in all.
      write_file(root() / name, n % 4 == 0 ? "flight\nflight\n" : "nothing\n");
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(root() / "many"))
    if (entry.is_regular_file() && testing::read_file(entry.path()).starts_with("flight"))
      expected.push_back("/" + fs::relative(entry.path(), root()).string());
  // It holds because a slash sorts below the digits: "f1/..." comes before "f10/...", just as the
  // folder f1 comes before f10.
  std::sort(expected.begin(), expected.end());  // byte order of whole paths is walk order here
  search::GrepOptions options;
  options.pattern = "flight";
  options.path = at("/many");
  options.output = search::GrepOutput::Files;
  // Far above the 320 matching files, so this first search is not cut short.
  options.max_results = 100000;
  auto files = search::grep(drive(), Access::owner(), options);
  ASSERT_TRUE(files);
  std::vector<std::string> found;
  for (const auto& hit : files->files) {
    found.push_back(hit.path.str());
    EXPECT_TRUE(hit.modified) << hit.path.str();
    EXPECT_EQ(hit.lines, 2u);
  }
  EXPECT_EQ(found, expected);
  // Files without a match count too: 40 × 30 = 1,200.
  EXPECT_EQ(files->searched, 1200u);
  options.output = search::GrepOutput::Lines;
  options.max_results = 25;
  // With one line per file the 25 results must come from the first 25 files; without this cap, two
  // lines each would fill it after 13. As 320 files match, the search has to report that it
  // stopped early.
  options.per_file = 1;
  auto lines = search::grep(drive(), Access::owner(), options);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->matches.size(), 25u);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(lines->matches[i].path.str(), expected[i]);
  EXPECT_TRUE(lines->stopped);
}

}  // namespace
}  // namespace pemrik_core::walk
