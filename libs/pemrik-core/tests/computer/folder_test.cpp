/*
 * Tests folders that are linked into a drive and read in place: which entries their exclusions
 * hide, how searches use stored texts, and how the combined file list is cached. Most tests write
 * files into a temporary home, link a folder of it into a vault, and ask the live source found at
 * that mount. Exclusions must hold alike for listing, reading, stat and walking. Searches depend
 * on texts stored beforehand, so a test calls `store` before it searches.
 */
#include "pemrik_core/computer/folder.hpp"

#include "computer_fixture.hpp"
#include "pemrik_core/computer/listed.hpp"
#include "pemrik_core/live/mounts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace pemrik_core::computer::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using live::Names;

// The expected answer for a name is worked out by running the default patterns as globs, not
// written down, so the test keeps up when the defaults change.
TEST(Exclusions, NamePatternsAnswerAsTheGlobsDoAndPathPatternsCoverWhatIsBelow) {
  const auto& patterns = config::default_exclusions();
  const Exclusions exclusions(patterns);
  // Mixes case variants with near misses such as `Librarys` and `dmg` without its dot. The last
  // letter of `cacheſ` is a long s, which Unicode case folding turns into a plain s, so both
  // matchers must fold letters alike.
  const char* names[] = {"Library", "library", "LIBRARY", "Librarys", "a.DMG", "disk.dmg.zip", ".dmg", "dmg",
                         "Node_Modules", "node_modules2", "$RECYCLE.BIN", "notes.pdf", "Trash", "caches",
                         "cacheſ", "Keychain.keychain", "x.KEYCHAIN-DB", "target", "Target.rs"};
  for (const char* name : names) {
    bool any = false;
    for (const auto& pattern : patterns) any = any || glob::compile(pattern)->matches(name);
    EXPECT_EQ(exclusions.refuses_entry(name, fs::path("/home/ada") / name), any) << name;
  }
  const char* old_home = std::getenv("HOME");
  // Copied because the pointer from `getenv` may no longer be valid once `setenv` changes the
  // variable.
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", "/home/ada", 1);
  const Exclusions path({"~/Documents/Private"});
  EXPECT_TRUE(path.refuses_path("/home/ada/Documents/Private/tax/2024.pdf"));
  EXPECT_TRUE(path.refuses_entry("Private", "/home/ada/Documents/Private"));
  // `Privateer.pdf` shares the pattern's first letters but is another name, so a pattern must end
  // at a whole path part.
  EXPECT_FALSE(path.refuses_path("/home/ada/Documents/Privateer.pdf"));
  // The same folder name in another place is allowed, since a path pattern looks at the full path
  // and not at the name alone.
  EXPECT_FALSE(path.refuses_entry("Private", "/home/ada/Private"));
  // An unset variable is unset again and not left behind as an empty one.
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
}

class FolderTest : public ComputerTest {
protected:
  // Gives null after recording a failure when nothing is mounted there, so callers assert on the
  // result before using it.
  std::shared_ptr<const live::LiveSource> source_at(const VPath& mount) {
    auto found = live::mount_of(drive(), mount);
    EXPECT_TRUE(found) << mount.str();
    return found ? found->first.source : nullptr;
  }
  // Collects the walk as joined paths, in which the mount's own folder appears as an empty string.
  static std::set<std::string> walked(const live::LiveSource& source) {
    std::set<std::string> out;
    source.walk_all([&](const Names& names, const fs::path&, bool) { out.insert(live::joined(names)); }, true);
    return out;
  }
  static std::set<std::string> listed(const live::LiveSource& source, const Names& folder) {
    std::set<std::string> out;
    auto entries = source.list(folder);
    EXPECT_TRUE(entries) << entries.error().message();
    if (entries)
      for (const auto& entry : *entries) out.insert(entry.name);
    return out;
  }
  // Stores the text of each named file as the scan would, through an eager read.
  void store(const VPath& mount, const fs::path& folder, const std::vector<std::string>& names) {
    // Replaces text extraction with the file's raw content, so plain text under a `.pdf` name
    // works as a document. The replacement is process-wide and lasts until the fixture's
    // `TearDown` clears it.
    set_extractors({{}, [](const fs::path& file, extract::FileKind) -> extract::Text {
                      return pemrik_core::testing::read_file(file);
                    }});
    for (const auto& name : names)
      ASSERT_TRUE(text_on_demand(drive(), at(mount.str() + "/" + name), folder / name, true).file) << name;
  }
};

TEST_F(FolderTest, TheModesExclusionsHoldInTheMacVaultOnlyAndExcludedFoldersAreNeverEntered) {
  const fs::path downloads = home_ / "Downloads";
  write_file(downloads / "setup.dmg", "image");
  write_file(downloads / "notes.pdf", "%PDF");
  write_file(downloads / "proj/target/debug/out.pdf", "%PDF");
  write_file(downloads / "proj/src/main.rs", "fn main() {}");
  // The last argument turns on the whole-computer mode, under which the exclusions apply to this
  // vault.
  const VPath mount = link("computer", "Downloads", downloads, true);
  auto source = source_at(mount);
  ASSERT_TRUE(source);
  EXPECT_EQ(listed(*source, {}), (std::set<std::string>{"notes.pdf", "proj"}));
  EXPECT_EQ(listed(*source, {"proj"}), (std::set<std::string>{"src"}));
  // The last case names a file that matches no exclusion by itself but lies below the excluded
  // `target`. Asking for it directly must not get round the folder's refusal.
  for (const Names& refused : {Names{"setup.dmg"}, Names{"proj", "target"}, Names{"proj", "target", "debug", "out.pdf"}}) {
    auto read = source->read(refused);
    ASSERT_FALSE(read) << live::joined(refused);
    // The message is the one for a missing file, so it does not reveal that something excluded is
    // there.
    EXPECT_EQ(read.error().message(), "not found: " + live::joined(refused));
    EXPECT_FALSE(source->stat(refused)) << live::joined(refused);
    EXPECT_FALSE(source->local_file(refused)) << live::joined(refused);
  }
  // Neither `target` nor anything below it turns up in the walk.
  EXPECT_EQ(walked(*source), (std::set<std::string>{"", "notes.pdf", "proj", "proj/src", "proj/src/main.rs"}));

  // The same folder linked by the user into another vault while the mode is off shows all.
  edit([&](config::Config& settings) {
    settings.reading.whole_computer = false;
    // Drops the first link too, so the folder is then linked only through the `personal` vault.
    settings.link.clear();
  });
  link("personal", "Downloads", downloads);
  auto plain = source_at(at("/personal/local/Downloads"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(listed(*plain, {}), (std::set<std::string>{"notes.pdf", "proj", "setup.dmg"}));
  EXPECT_TRUE(walked(*plain).contains("proj/target/debug/out.pdf"));
}

TEST_F(FolderTest, APathExclusionWithTheHomeSignRefusesTheFolderAndAllBelowIt) {
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home_.c_str(), 1);
  const fs::path documents = home_ / "Documents";
  write_file(documents / "Private/tax.pdf", "%PDF");
  write_file(documents / "Privateer.pdf", "%PDF");
  const VPath mount = link("computer", "Documents", documents, true);
  // Replaces the list of exclusions, so only this one path pattern decides. Its `~` stands for the
  // home that `HOME` was just pointed to.
  edit([](config::Config& settings) { settings.reading.exclusions = {"~/Documents/Private"}; });
  auto source = source_at(mount);
  ASSERT_TRUE(source);
  EXPECT_EQ(listed(*source, {}), (std::set<std::string>{"Privateer.pdf"}));
  // Both the folder itself and a file inside it are refused, while `Privateer.pdf` stays visible.
  EXPECT_FALSE(source->stat({"Private"}));
  EXPECT_FALSE(source->read({"Private", "tax.pdf"}));
  EXPECT_EQ(walked(*source), (std::set<std::string>{"", "Privateer.pdf"}));
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST_F(FolderTest, AFolderReplacedByAnotherOfTheSameNameShowsNothing) {
  const fs::path docs = home_ / "Docs";
  write_file(docs / "a.pdf", "%PDF");
  auto source = source_at(link("personal", "Docs", docs));
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->stat({"a.pdf"}));
  // Moving the folder away and writing the file again puts a different folder at the same path,
  // with the same file name and content. The source was made for the first folder and must not
  // serve the second.
  fs::rename(docs, home_ / "Docs.old");
  write_file(docs / "a.pdf", "%PDF");
  EXPECT_FALSE(source->stat({"a.pdf"}));
  EXPECT_FALSE(source->list({}));
  EXPECT_FALSE(source->real_names({}));
  // Not even the mount's own folder is reported, which would have shown as an empty string.
  EXPECT_EQ(walked(*source), std::set<std::string>{});
}

TEST_F(FolderTest, SearchesAnswerFromStoredTextsInPathOrderAndPassOverChangedFiles) {
  const fs::path docs = home_ / "Docs";
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) write_file(docs / name, std::string("owl ") + name);
  // Overwritten before the texts are stored, so `d.pdf` has a stored text that does not match.
  write_file(docs / "d.pdf", "no birds here");
  const VPath mount = link("personal", "Docs", docs);
  store(mount, docs, {"a.pdf", "b.pdf", "c.pdf", "d.pdf"});
  auto source = source_at(mount);
  ASSERT_TRUE(source);

  // The upper-case term finds lower-case text. Three files match, so a limit of 2 returns `a.pdf`
  // and `b.pdf` and reports that the limit was reached.
  auto two = source->search_found(live::LiveQuery{{live::Terms::Form::All, {"OWL"}}, {}, 2});
  ASSERT_TRUE(two) << two.error().message();
  EXPECT_TRUE(two->at_limit);
  ASSERT_EQ(two->hits.size(), 2u);
  EXPECT_EQ(two->hits[0], (live::LiveHit{{"a.pdf"}, "owl a.pdf"}));
  EXPECT_EQ(two->hits[1].path, Names{"b.pdf"});

  // A file changed after its text was stored: reads fall back to the file, searches pass it.
  write_file(docs / "a.pdf", "owl a.pdf, changed");
  // The changed `a.pdf` still begins with `owl`, so only its outdated stored text can keep it out.
  // `b.pdf` and `c.pdf` are left, well under the limit of 10.
  auto pattern = source->search_pattern(live::PatternQuery{"^owl", true, std::nullopt, {}, 10});
  ASSERT_TRUE(pattern && *pattern);
  std::vector<Names> paths;
  for (const auto& hit : (*pattern)->hits) paths.push_back(hit.path);
  EXPECT_EQ(paths, (std::vector<Names>{{"b.pdf"}, {"c.pdf"}}));
  EXPECT_FALSE((*pattern)->at_limit);
  auto read = source->read({"b.pdf"});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "owl b.pdf");
  EXPECT_EQ(read->media_type, "application/pdf");

  // An unfinished pattern is not an error: the call succeeds and the optional inside it is empty.
  auto bad = source->search_pattern(live::PatternQuery{"(", true, std::nullopt, {}, 10});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(*bad);
}

TEST_F(FolderTest, TheCheckedFileListIsWalkedOnceForThreadsAskingTogetherAndAgainAfterThirtySeconds) {
  ManualClock clock;
  clock.install();
  const fs::path docs = home_ / "Docs";
  write_file(docs / "a.pdf", "%PDF");
  write_file(docs / "sub/b.pdf", "%PDF");
  link("personal", "Docs", docs);
  // Each thread writes only its own pointer, and both are read after the joins, so no lock is
  // needed.
  std::shared_ptr<const std::vector<disk::WalkItem>> first, second;
  std::thread one([&] { first = checked_files(drive()); });
  std::thread two([&] { second = checked_files(drive()); });
  one.join();
  two.join();
  ASSERT_TRUE(first);
  // Shared pointers compare by address, so equality means both threads got the very same list and
  // not two lists with equal content.
  EXPECT_EQ(first, second);
  std::vector<std::string> paths;
  for (const auto& item : *first) paths.push_back(item.path.str());
  EXPECT_EQ(paths, (std::vector<std::string>{"/personal/local/Docs", "/personal/local/Docs/a.pdf",
                                             "/personal/local/Docs/sub", "/personal/local/Docs/sub/b.pdf"}));
  // At 29 seconds the cached list is still returned. Two more make 31, past the limit, and the
  // next call gives a new one.
  clock.advance(29s);
  EXPECT_EQ(checked_files(drive()), first);
  clock.advance(2s);
  // `first` still holds the old list, so the new one cannot be given the same address by chance.
  EXPECT_NE(checked_files(drive()), first);

  // A real drive entry at the same path wins over the linked one.
  write_file(root() / "personal/local/Docs/a.pdf", "in the drive");
  paths.clear();
  // Asked for the whole drive as its owner, the index leaves out the linked `Docs` and `a.pdf`,
  // because the drive now has real entries at those paths. Only `sub` and its file still come from
  // the link.
  for (const auto& item : indexed(drive(), Access::owner(), VPath())) paths.push_back(item.path.str());
  EXPECT_EQ(paths, (std::vector<std::string>{"/personal/local/Docs/sub", "/personal/local/Docs/sub/b.pdf"}));
  // (the mount's own folder exists in the drive now too, so it is the drive's)
}

}  // namespace
}  // namespace pemrik_core::computer::testing
