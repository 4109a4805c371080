// The linked-folder source over a real folder: what is shown and hidden, reads with their
// limits, searches with their caps, the parallel walk, and reads while a folder is swapped
// for a link to a folder outside.
#include "drive_fixture.hpp"

#include "pemrik_core/links/folder.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <atomic>
#include <set>
#include <thread>

namespace pemrik_core::links::folder {
namespace {

namespace fs = std::filesystem;
using live::Names;
using testing::write_file;

// Folders get a trailing slash, so a file "pkg" and a folder "pkg/" can't be mistaken for each
// other. The set drops order, so checks through this helper say nothing about the order of a
// listing.
std::set<std::string> names_of(const std::vector<live::LiveEntry>& entries) {
  std::set<std::string> out;
  for (const auto& entry : entries) out.insert(entry.name + (entry.is_file ? "" : "/"));
  return out;
}

// Keeps replacing the folder "box" of a folder with a symbolic link to /etc on its own thread,
// until it is destroyed.
class SwapsBoxForALink {
public:
  // The thread starts running inside this initialiser list. Members are initialised in the order
  // they are declared, so root_ and done_ must stay declared before thread_, or run() could read
  // them too early.
  explicit SwapsBoxForALink(fs::path root) : root_(std::move(root)), thread_([this] { run(); }) {}
  // The flag is read only at the top of the loop, so the current round is finished first and "box"
  // is the real folder again once join returns.
  ~SwapsBoxForALink() {
    done_ = true;
    thread_.join();
  }

private:
  void run() {
    while (!done_) {
      // The real folder is only moved aside, never deleted. A reader can therefore find "box" as
      // the folder, as the link or not at all, and "held" in between.
      fs::rename(root_ / "box", root_ / "held");
      fs::create_symlink("/etc", root_ / "box");
      // fs::remove deletes the link itself and doesn't follow it, so /etc isn't touched. The link
      // has to go before the folder can be renamed back to this name.
      fs::remove(root_ / "box");
      fs::rename(root_ / "held", root_ / "box");
    }
  }

  fs::path root_;
  // Written by the destroying thread while the other one reads it, hence atomic.
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

class LinkedFolder : public ::testing::Test {
protected:
  // The temporary path may itself lead through a link. Tests compare real paths and file links
  // with root_ exactly, so it is resolved first.
  void SetUp() override { root_ = fs::canonical(temp_.path()); }
  FolderSource source(std::optional<FileId> drive = std::nullopt) const { return FolderSource(root_, drive); }
  // With the form All a file has to hold each word of the list. An empty `within` searches the
  // whole linked folder.
  live::LiveQuery words(std::vector<std::string> list, std::uint64_t limit = 100, Names within = {}) const {
    return live::LiveQuery{live::Terms{live::Terms::Form::All, std::move(list)}, std::move(within), limit};
  }
  fs::path folder_outside() const { return other_.path(); }
  testing::TempFolder temp_;
  testing::TempFolder other_;
  fs::path root_;
};

TEST_F(LinkedFolder, ShowsWhatAUserKeepsAndHidesTheRest) {
  write_file(root_ / "notes.txt", "hello");
  write_file(root_ / ".secret", "x");
  write_file(root_ / "node_modules/a.js", "x");
  write_file(root_ / "pkg/Node_Modules/b.js", "x");
  write_file(root_ / "Trip.PhotosLibrary/db", "x");
  write_file(root_ / "Tool.app", "a file named like a package");
  write_file(root_ / "Drive/.pemrik/config.toml", "");
  write_file(folder_outside() / "outside.txt", "outside");
  fs::create_symlink(folder_outside(), root_ / "escape");
  fs::create_symlink(root_ / "notes.txt", root_ / "notes-link.txt");
  // Taken after the config file is written, because that write is what creates the Drive folder.
  const auto drive = FileId::of(root_ / "Drive");
  const FolderSource linked = source(drive);

  auto top = linked.list({});
  ASSERT_TRUE(top) << top.error().message();
  // "Tool.app" stays because it is a file, while the folder "Trip.PhotosLibrary" is hidden. "pkg"
  // is listed although its one child is hidden, so its own listing comes out empty.
  EXPECT_EQ(names_of(*top), (std::set<std::string>{"notes.txt", "Tool.app", "pkg/"}));
  EXPECT_EQ(names_of(*linked.list({"pkg"})), (std::set<std::string>{}));
  // A hidden name gets the same answer as one that doesn't exist, so the message never reveals
  // that something is there. Several names are spelled in another case than on disk, which must
  // not uncover them, and "escape/outside.txt" does exist behind its link.
  for (const Names& hidden : std::vector<Names>{{"escape"}, {"escape", "outside.txt"}, {"notes-link.txt"},
                                                {".secret"}, {"node_modules", "a.js"}, {"Drive"},
                                                {"trip.photoslibrary", "db"}, {"pkg", "node_modules", "b.js"}}) {
    auto read = linked.read(hidden);
    ASSERT_FALSE(read) << live::joined(hidden);
    EXPECT_EQ(read.error().message(), "not found: " + live::joined(hidden));
    EXPECT_FALSE(linked.stat(hidden));
    EXPECT_EQ(linked.real_names(hidden), std::nullopt);
  }
  EXPECT_EQ(linked.read({"notes.txt", "x"}).error().message(), "not found: notes.txt/x");
  EXPECT_EQ(linked.read({"pkg"}).error().message(), "pkg is a folder");
  EXPECT_EQ(linked.list({"notes.txt"}).error().message(), "notes.txt is not a folder");
  EXPECT_EQ(linked.name(), "folder " + root_.string());
}

TEST_F(LinkedFolder, NamesAreFoundInAnyCaseTheExactOneFirst) {
  // The two names differ only in case, so this needs a file system that keeps them apart;
  // elsewhere the second write would replace the first.
  write_file(root_ / "Reports/summary.txt", "lower");
  write_file(root_ / "Reports/Summary.txt", "upper");
  write_file(root_ / "Reports/only.TXT", "only");
  const FolderSource linked = source();
  EXPECT_EQ(linked.read({"reports", "Summary.txt"})->text, "upper");
  EXPECT_EQ(linked.read({"REPORTS", "summary.txt"})->text, "lower");
  // Each part of the path is given back as it is spelled on disk, not as it was asked for.
  EXPECT_EQ(linked.real_names({"reports", "ONLY.txt"}), (Names{"Reports", "only.TXT"}));
  EXPECT_EQ(linked.stat({"reports", "only.txt"})->name, "only.TXT");
  EXPECT_EQ(linked.local_file({"reports", "only.txt"}), root_ / "Reports/only.TXT");
  EXPECT_EQ(linked.local_file({"reports"}), std::nullopt);
}

TEST_F(LinkedFolder, ReadsUpToSixteenMebibytesWithTheirDetails) {
  // Exactly kMaxRead bytes are still read and one byte more is refused, so the limit is inclusive.
  write_file(root_ / "a (1)/caf\u00e9 notes.txt", std::string(kMaxRead, 'a'));
  write_file(root_ / "big.log", std::string(kMaxRead + 1, 'b'));
  const FolderSource linked = source();
  auto full = linked.read({"a (1)", "caf\u00e9 notes.txt"});
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->text.size(), kMaxRead);
  EXPECT_EQ(full->size, kMaxRead);
  EXPECT_EQ(full->media_type, "text/plain");
  EXPECT_EQ(full->link, "file://" + root_.string() + "/a%20%281%29/caf%C3%A9%20notes.txt");
  ASSERT_TRUE(full->modified);
  auto big = linked.read({"big.log"});
  ASSERT_FALSE(big);
  // Sizes are rounded for the sentence, so one byte over the limit shows the same 16 MB on both
  // sides.
  EXPECT_EQ(big.error().message(), "big.log is too big to read here (16 MB; the most is 16 MB)");
  // Backslashes turn into slashes, the drive letter gets a third slash before it, and its colon is
  // left alone.
  EXPECT_EQ(file_link("C:\\a b"), "file:///C:/a%20b");
}

TEST_F(LinkedFolder, AFolderThatIsGoneSaysSo) {
  const FolderSource gone(root_ / "unplugged", std::nullopt);
  const std::string sentence =
      root_.string() + "/unplugged isn't there any more (moved, renamed, or on a disk that isn't plugged in)";
  EXPECT_EQ(gone.list({}).error().message(), sentence);
  // With no folder to look in there is no spelling to correct, so the names come back as given.
  EXPECT_EQ(gone.real_names({"a"}), (Names{"a"}));
  EXPECT_EQ(gone.real_names({}), Names{});
  std::vector<std::string> visited;
  // Unlike list, a walk of a missing folder succeeds: it reports no problem and visits nothing,
  // not even the root.
  auto problems = gone.walk_all([&](const Names& names, const fs::path&, bool) { visited.push_back(live::joined(names)); }, true);
  ASSERT_TRUE(problems);
  EXPECT_TRUE(problems->empty());
  EXPECT_TRUE(visited.empty());
}

TEST_F(LinkedFolder, SearchesFindWordsAndLinesWithinTheirCaps) {
  write_file(root_ / "a/one.txt", "Alpha beta\ngamma");
  write_file(root_ / "b/two.md", "alpha only");
  // Its bytes hold both words, yet the picture must not turn up below. The same goes for the file
  // in ".hidden".
  write_file(root_ / "b/photo.png", "alpha beta in a picture's bytes");
  write_file(root_ / "b/empty.txt", "");
  write_file(root_ / ".hidden/three.txt", "alpha beta");
  const FolderSource linked = source();

  auto both = linked.search_found(words({"ALPHA", "Beta"}));
  ASSERT_TRUE(both) << both.error().message();
  EXPECT_EQ(both->hits, (std::vector<live::LiveHit>{{{"a", "one.txt"}, "Alpha beta\ngamma"}}));
  EXPECT_FALSE(both->at_limit);
  // One word is enough here: "gamma" is only in a/one.txt and "only" only in b/two.md.
  auto any = linked.search_found({live::Terms{live::Terms::Form::Any, {"gamma", "only"}}, {}, 10});
  ASSERT_EQ(any->hits.size(), 2u);
  EXPECT_EQ(any->hits[1].path, (Names{"b", "two.md"}));  // walk order: names in byte order

  // `within` may name a single file, in any case, and the hit still carries the spelling on disk.
  auto inside = linked.search_found(words({"alpha"}, 10, {"B", "TWO.md"}));
  ASSERT_TRUE(inside) << inside.error().message();
  EXPECT_EQ(inside->hits, (std::vector<live::LiveHit>{{{"b", "two.md"}, "alpha only"}}));

  auto none = linked.search_found(words({"", ""}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "invalid search pattern: nothing to search for");
  // A cap of zero is no error but an empty result marked as cut short. The pattern search wraps
  // its result in two layers, hence the double dereference. The braced list copies both results,
  // so they outlive the calls.
  for (const auto& stopped : {*linked.search_found(words({"alpha"}, 0)),
                              **linked.search_pattern({"alpha", false, std::nullopt, {}, 0})}) {
    EXPECT_TRUE(stopped.hits.empty());
    EXPECT_TRUE(stopped.at_limit);
  }
  // The match is the second line of a/one.txt, so ^ and $ stand for the ends of a line and not of
  // the whole text.
  auto lines = linked.search_pattern({"^gam+a$", true, true, {}, 10});
  ASSERT_TRUE(lines && *lines);
  EXPECT_EQ((**lines).hits.size(), 1u);
  // The outer layer is present and the error sits in the inner one.
  auto bad = linked.search_pattern({"(", true, std::nullopt, {}, 10});
  ASSERT_TRUE(bad && !*bad);
  EXPECT_TRUE(bad->error().is<error::Pattern>());
}

TEST_F(LinkedFolder, ASearchExtractsAtMostThreeHundredDocuments) {
  const std::string rtf = "{\\rtf1 needle \\par}";
  for (int i = 0; i < 301; ++i) write_file(root_ / fmt::format("docs/{:03}.rtf", i), rtf);
  write_file(root_ / "zz.txt", "needle in plain text");
  auto found = source().search_found(words({"needle"}, 1000));
  ASSERT_TRUE(found) << found.error().message();
  // 300 of the 301 documents are extracted, and zz.txt makes the 301st hit: plain text needs no
  // extraction, so it is still searched after that cap. at_limit is set although the cap of 1000
  // hits is far off.
  EXPECT_EQ(found->hits.size(), 301u);
  EXPECT_TRUE(found->at_limit);
  EXPECT_EQ(found->hits.back().path, Names{"zz.txt"});
}

TEST_F(LinkedFolder, TheParallelWalkFindsWhatASequentialWalkFinds) {
  // The empty string is the root, whose list of names is empty. With 6 outer folders, 30 inner
  // ones and 30 files the set ends up with 67 entries.
  std::set<std::string> expected = {""};
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      const std::string file = fmt::format("f{}/g{}/file.txt", a, b);
      write_file(root_ / file, "x");
      expected.insert(fmt::format("f{}", a));
      expected.insert(fmt::format("f{}/g{}", a, b));
      expected.insert(file);
    }
  }
  write_file(root_ / ".git/config", "x");
  write_file(root_ / "venv/lib.py", "x");
  fs::create_symlink(root_ / "f0", root_ / "again");
  fs::create_symlink(root_ / "f0/g0/file.txt", root_ / "file-link.txt");
  // Opening a pipe that nobody writes to would block, so the walk has to leave it out by its kind.
  // Like the links, ".git" and "venv", it is missing from `expected`.
  ASSERT_EQ(::mkfifo((root_ / "f1/pipe").c_str(), 0600), 0);
  std::set<std::string> walked;
  bool root_first = false;
  auto problems = source().walk_all(
      [&](const Names& names, const fs::path& real, bool folder) {
        // `walked` is empty only during the first call, so this records whether the root came
        // first. The set has no lock, so the test counts on the callback being called one call at
        // a time.
        if (walked.empty()) root_first = names.empty() && real == root_ && folder;
        walked.insert(live::joined(names));
        EXPECT_EQ(folder, fs::is_directory(real));
      },
      true);
  ASSERT_TRUE(problems);
  EXPECT_TRUE(root_first);
  EXPECT_EQ(walked, expected);
}

// Both walks give their entries in the order of the names compared name by name (a folder
// just before its contents, "a" and its contents before "a b"), and walk_items leaves out
// what `make` gives nothing for while still walking a refused folder's contents.
TEST_F(LinkedFolder, WalksGiveEntriesInTheOrderOfTheirNames) {
  for (const char* file : {"b.txt", "a b/z.txt", "a/y/x.txt", "a/B.txt", "a/a.txt", "Z.txt", "\xc3\xa9.txt"})
    write_file(root_ / file, "x");
  // Compared as whole strings, "a b" would come before "a/B.txt", because a space sorts below a
  // slash. Name by name, "a" is shorter than "a b" and goes first with all its contents. Capitals
  // sort before small letters and the \xc3 byte after both.
  const std::vector<std::string> expected{"", "Z.txt", "a", "a/B.txt", "a/a.txt", "a/y", "a/y/x.txt",
                                          "a b", "a b/z.txt", "b.txt", "\xc3\xa9.txt"};
  std::vector<std::string> walked;
  ASSERT_TRUE(source().walk_all([&](const Names& names, const fs::path&, bool) { walked.push_back(live::joined(names)); },
                                true));
  EXPECT_EQ(walked, expected);

  std::vector<std::string> problems;
  const auto items = source().walk_items(
      [](const Names& names, fs::path&& real, const struct stat&) -> std::optional<disk::WalkItem> {
        // Only the entry for the folder "y" is refused; "a/y/x.txt" must still be made.
        if (!names.empty() && names.back() == "y") return std::nullopt;
        return disk::WalkItem{*vpath::join_all(VPath(), names), std::move(real), {}};
      },
      true, {}, problems);
  std::vector<std::string> made;
  for (const auto& item : items) made.push_back(live::joined(item.path.names()));
  std::vector<std::string> without_y = expected;
  std::erase(without_y, "a/y");
  EXPECT_EQ(made, without_y);
  EXPECT_TRUE(problems.empty());
}

// A reader of linked files keeps asking for a file inside a folder that another thread keeps
// replacing with a symbolic link to /etc, which holds a file of the same name.
TEST_F(LinkedFolder, ReadsNeverFollowAFolderSwappedForALink) {
  // A read that followed the link would succeed with this text instead of failing, which is what
  // makes it noticeable.
  const std::string secret = testing::read_file("/etc/passwd");
  ASSERT_FALSE(secret.empty());
  write_file(root_ / "box/passwd", "inside");
  const FolderSource linked = source();
  int inside = 0;
  {
    const SwapsBoxForALink swapper(root_);
    for (int i = 0; i < 3000; ++i) {
      auto read = linked.read({"box", "passwd"});
      // A failed read is fine, since "box" is missing or a link for part of each round. Only what
      // a successful read returns is checked.
      if (read) {
        ASSERT_EQ(read->text, "inside");
        ++inside;
      }
      auto found = linked.search_found(words({"inside"}, 10, {"box"}));
      if (found) {
        for (const auto& hit : found->hits) ASSERT_EQ(hit.text, "inside");
      }
    }
  }
  // Without at least one successful read the loop would have proved nothing.
  EXPECT_GT(inside, 0);
}

// A walk runs while another thread keeps replacing a folder with a symbolic link to /etc:
// whenever the folder (or its name while it is moved aside) is walked into, only its own file
// is found.
TEST_F(LinkedFolder, WalksNeverFollowAFolderSwappedForALink) {
  write_file(root_ / "box/inside.txt", "inside");
  const FolderSource linked = source();
  // Declared after `linked`, so it is destroyed first and its thread has stopped before the
  // fixture goes away.
  const SwapsBoxForALink swapper(root_);
  for (int i = 0; i < 300; ++i) {
    // A folder that disappears during the walk must not make the whole walk fail.
    ASSERT_TRUE(linked.walk_all(
        [&](const Names& names, const fs::path&, bool) {
          // The deepest path allowed is box/inside.txt or held/inside.txt, two names. A fatal
          // assertion only returns from this lambda, so the walk itself carries on after a
          // failure.
          if (names.size() >= 2) ASSERT_EQ(names.back(), "inside.txt") << live::joined(names);
          ASSERT_LE(names.size(), 2u) << live::joined(names);
        },
        true));
  }
}

}  // namespace
}  // namespace pemrik_core::links::folder
