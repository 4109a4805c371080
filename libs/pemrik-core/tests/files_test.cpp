#include "pemrik_core/files.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pemrik_core::files {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(DescriptorTest, ClosesOnceWhenDroppedAndMovesOwnership) {
  TempFolder folder;
  auto made = create_new(folder.path() / "a");
  ASSERT_TRUE(made);
  const int fd = made->get();
  Descriptor moved = std::move(*made);
  EXPECT_FALSE(*made);
  EXPECT_EQ(moved.get(), fd);
  EXPECT_TRUE(is_open(fd));
  {
    Descriptor other(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int other_fd = other.get();
    other = std::move(moved);  // the one it held is closed, the moved one kept
    EXPECT_FALSE(is_open(other_fd));
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(CreateNewTest, RefusesATakenNameAndKeepsWhatIsThere) {
  TempFolder folder;
  const fs::path file = folder.path() / "taken.txt";
  {
    auto first = create_new(file);
    ASSERT_TRUE(first);
    ASSERT_TRUE(write_all(first->get(), "first"));
    ASSERT_TRUE(first->close());
  }
  auto second = create_new(file);
  ASSERT_FALSE(second);
  EXPECT_TRUE(taken(second.error()));
  EXPECT_EQ(testing::read_file(file), "first");
  EXPECT_FALSE(taken(create_new(folder.path() / "missing/x").error()));
}

// A write cut short by the file size limit leaves no torn line, and a line torn by a writer
// that died does not swallow the next entry.
TEST(AppendTest, EveryEntryIsAWholeLine) {
  TempFolder folder;
  const fs::path log = folder.path() / "log";
  ASSERT_TRUE(append(log, "one\n"));
  {
    const auto ignored = ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto cut = append_existing(log, "a line too long for the limit\n");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::signal(SIGXFSZ, ignored);
    EXPECT_FALSE(cut);
  }
  EXPECT_EQ(testing::read_file(log), "one\n");
  {
    std::ofstream torn(log, std::ios::app);
    torn << "{\"half";
  }
  ASSERT_TRUE(append(log, "two\n"));
  EXPECT_EQ(testing::read_file(log), "one\n{\"half\ntwo\n");
  // A file put in the log's place at the very size this process's last append left is
  // another file: its torn end is still found.
  const fs::path other = folder.path() / "other";
  std::ofstream(other) << std::string(testing::read_file(log).size(), 'x');
  fs::rename(other, log);
  ASSERT_TRUE(append(log, "three\n"));
  EXPECT_TRUE(testing::read_file(log).ends_with("x\nthree\n"));
}

// Under a held root every open below it goes through the descriptor taken when the scope
// began, on this thread and on a thread sharing it, until the scope ends.
TEST(HeldRootTest, OpensGoBelowTheFolderHeldWhenTheScopeBegan) {
  TempFolder folder;
  const fs::path root = folder.path() / "drive";
  fs::create_directories(root);
  std::ofstream(root / "note.md") << "held";
  const auto read = [&] { return read_start_beneath(root, root / "note.md", 100); };
  {
    HeldRoot held(root);
    HeldRoot again(root);  // the same root again adds nothing
    fs::rename(root, folder.path() / "moved");
    fs::create_directories(root);
    std::ofstream(root / "note.md") << "new";
    EXPECT_EQ(read().value(), "held");
    std::string seen;
    std::thread([&, shared = HeldRoot::current()] {
      EXPECT_EQ(read().value(), "new");  // a thread of its own holds nothing
      HeldRoot::Share share(shared);
      seen = read().value();
    }).join();
    EXPECT_EQ(seen, "held");
    {
      HeldRoot other(folder.path());  // another root held inside does not hide this one's end
      EXPECT_EQ(read().value(), "new");
    }
    EXPECT_EQ(read().value(), "held");
  }
  EXPECT_EQ(read().value(), "new");
  EXPECT_EQ(HeldRoot::current(), nullptr);
  // A root that is a link is not held: each open goes through the link.
  fs::create_directory_symlink(root, folder.path() / "link");
  HeldRoot link(folder.path() / "link");
  EXPECT_EQ(HeldRoot::descriptor_of(folder.path() / "link"), -1);
  EXPECT_EQ(HeldRoot::metadata_of(folder.path() / "link"), nullptr);
  EXPECT_EQ(read_start_beneath(folder.path() / "link", "note.md", 100).value(), "new");
}

// Under a held folder a file right inside it is opened below the folder's descriptor (so a
// folder renamed meanwhile still gives its own file), still following no link; files
// elsewhere, or below the folder's folders, are opened from the root.
TEST(HeldFolderTest, FilesOfTheFolderOpenBelowItsDescriptor) {
  TempFolder folder;
  const fs::path root = folder.path() / "drive";
  fs::create_directories(root / "notes/inner");
  std::ofstream(root / "notes/a.md") << "listed";
  std::ofstream(root / "notes/inner/b.md") << "inner";
  std::ofstream(root / "other.md") << "other";
  fs::create_symlink(root / "other.md", root / "notes/link.md");
  auto listed = open_beneath(root, "notes", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(listed);
  const std::string notes = (root / "notes").native();
  HeldFolder held(root, notes, &*listed);
  fs::rename(root / "notes", root / "moved");
  fs::create_directories(root / "notes/inner");
  std::ofstream(root / "notes/a.md") << "put in its place";
  std::ofstream(root / "notes/inner/b.md") << "new inner";
  EXPECT_EQ(read_start_beneath(root, root / "notes/a.md", 100).value(), "listed");
  EXPECT_EQ(read_start_beneath(root, root / "notes/inner/b.md", 100).value(), "new inner");
  EXPECT_EQ(read_start_beneath(root, root / "other.md", 100).value(), "other");
  const auto link = read_start_beneath(root, root / "notes/link.md", 100);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().get_if<error::Io>()->code, std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(read_start_beneath(folder.path(), folder.path() / "drive/notes/a.md", 100).value(), "put in its place");
  {
    HeldFolder none(root, notes, nullptr);  // holds nothing
    EXPECT_EQ(read_start_beneath(root, root / "notes/a.md", 100).value(), "put in its place");
  }
  // Only a file right inside the held folder is known to end at a short read, and only when
  // its folder's file system was found to work that way.
  EXPECT_FALSE(HeldFolder::ends_short(root, root / "notes/a.md"));
  HeldFolder local(root, notes, &*listed, true);
  EXPECT_TRUE(HeldFolder::ends_short(root, root / "notes/a.md"));
  EXPECT_FALSE(HeldFolder::ends_short(root, root / "notes/inner/b.md"));
  EXPECT_FALSE(HeldFolder::ends_short(root, root / "other.md"));
  EXPECT_FALSE(HeldFolder::ends_short(folder.path(), root / "notes/a.md"));
}

TEST(WriteHiddenTest, ClearsHiddenFilesOfWritesThatDidNotFinish) {
  TempFolder folder;
  const fs::path stale = folder.path() / ".pemrik-new-1-1.tmp";
  const fs::path recent = folder.path() / ".pemrik-new-1-2.tmp";
  const fs::path other = folder.path() / ".pemrik-other.tmp";
  // This process's write still running, its copy already given an old time of its own.
  const fs::path running = folder.path() / (".pemrik-new-" + std::to_string(::getpid()) + "-3.tmp");
  for (const auto& file : {stale, recent, other, running}) std::ofstream(file) << "partial";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(stale, old);
  fs::last_write_time(other, old);
  fs::last_write_time(running, old);
  auto at = open(folder.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(at);
  auto hidden = write_hidden_at(at->get(), "text");
  ASSERT_TRUE(hidden);
  ASSERT_TRUE(put_in_place_at(at->get(), *hidden, "note.md"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(recent));  // may be a write still running
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(testing::read_file(folder.path() / "note.md"), "text");
}

TEST(OpenBeneathTest, ALinkOnTheWayFailsAsALinkAndAFileInAFoldersPlaceAsNoFolder) {
  TempFolder folder;
  const fs::path root = folder.path();
  testing::write_file(root / "real/inner", "x");
  testing::write_file(root / "file", "x");
  fs::create_directory_symlink(root / "real", root / "link");
  const auto code = [](const Result<Descriptor>& opened) {
    const auto* io = opened ? nullptr : opened.error().get_if<error::Io>();
    return io ? io->code : std::error_code();
  };
  for (const bool openat2 : {true, false}) {
    use_openat2_for_tests(openat2);
    EXPECT_EQ(code(open_beneath(root, "link/inner", O_RDONLY)), std::errc::too_many_symbolic_link_levels) << openat2;
    EXPECT_EQ(code(open_beneath(root, "link", O_PATH | O_DIRECTORY)), std::errc::too_many_symbolic_link_levels)
        << openat2;
    EXPECT_EQ(code(open_beneath(root, "file/inner", O_RDONLY)), std::errc::not_a_directory) << openat2;
    EXPECT_EQ(code(make_folders_beneath(root, root / "file/new")), std::errc::not_a_directory) << openat2;
  }
  use_openat2_for_tests(true);
}

TEST(RemoveAbandonedTest, TemporariesOfEndedWritersGoFromEveryFolderAndNothingElseDoes) {
  TempFolder folder;
  const fs::path root = folder.path() / "drive";
  const fs::path outside = folder.path() / "outside";
  // A process that has ended: no process has its number now.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string gone = std::to_string(ended), self = std::to_string(::getpid());
  const std::vector<fs::path> removed = {
      root / "personal/a/b" / (".pemrik-new-" + gone + "-3.tmp"),
      root / ".pemrik" / ("config.toml." + gone + "-1.tmp"),
      root / ".pemrik/state" / ("x.json." + gone + "-0.tmp"),
  };
  const std::vector<fs::path> kept = {
      root / "personal" / (".pemrik-new-" + self + "-4.tmp"),  // this process's own, still being written
      root / "personal" / ("report." + gone + "-0.tmp"),       // a file of the vault's own
      root / "personal/notes.md",
      outside / (".pemrik-new-" + gone + "-5.tmp"),            // reached only through a link
  };
  for (const auto& file : removed) testing::write_file(file, "partial");
  for (const auto& file : kept) testing::write_file(file, "kept");
  fs::create_directory_symlink(outside, root / "personal/link");
  remove_abandoned_temporaries(root, [](const fs::path& at) { return !at.empty() && *at.begin() == ".pemrik"; });
  for (const auto& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// Random paths through a tree with links to outside, to a sibling folder and up: an open
// beneath the root succeeds exactly when the path names an item of the tree through real
// folders only, and then gives that very item; nothing outside is ever opened. Both ways of
// resolving are tried.
TEST(OpenBeneathTest, NoPathLeavesTheRootOrFollowsALink) {
  TempFolder folder;
  const fs::path root = folder.path() / "root";
  const fs::path outside = folder.path() / "outside";
  fs::create_directories(root / "a");
  fs::create_directories(root / "denied");
  fs::create_directories(outside);
  std::ofstream(root / "a" / "f") << "inside";
  std::ofstream(root / "g") << "inside";
  std::ofstream(root / "denied" / "d.txt") << "denied";
  std::ofstream(outside / "s.txt") << "outside";
  fs::create_directory_symlink(outside, root / "a" / "out");
  fs::create_directory_symlink("..", root / "a" / "up");
  fs::create_directory_symlink("../denied", root / "a" / "tod");
  fs::create_symlink(outside / "s.txt", root / "a" / "flink");
  fs::create_directory_symlink("a", root / "b");

  // The tree as it is without links: each real item's path and inode.
  std::map<std::string, ino_t> real;
  struct stat top {};
  ASSERT_EQ(::stat(root.c_str(), &top), 0);
  real[""] = top.st_ino;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    real[entry.path().lexically_relative(root).string()] = info.st_ino;
  }

  const std::vector<std::string> names = {"a", "b", "f", "g", "out", "up", "tod", "flink", "denied", "d.txt",
                                          "s.txt", ".", "..", "", "missing"};
  const Descriptor base(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::mt19937 random(18);
  for (const bool openat2 : {true, false}) {
    use_openat2_for_tests(openat2);
    int opened = 0;
    for (int i = 0; i < 3000; ++i) {
      std::string relative;
      std::vector<std::string> kept;
      bool climbs = false;
      const int count = 1 + static_cast<int>(random() % 4);
      for (int n = 0; n < count; ++n) {
        const auto& name = names[random() % names.size()];
        if (n) relative += '/';
        relative += name;
        if (name == "..") climbs = true;
        if (!name.empty() && name != "." && name != "..") kept.push_back(name);
      }
      std::string model;
      for (const auto& name : kept) model += (model.empty() ? "" : "/") + name;
      const auto expected = climbs ? real.end() : real.find(model);
      auto handle = open_beneath(base.get(), relative, O_RDONLY);
      ASSERT_EQ(handle.has_value(), expected != real.end()) << relative << (openat2 ? " (openat2)" : " (openat)");
      if (!handle) continue;
      ++opened;
      struct stat info {};
      ASSERT_EQ(::fstat(handle->get(), &info), 0);
      EXPECT_EQ(info.st_ino, expected->second) << relative;
    }
    EXPECT_GT(opened, 100);
  }
  use_openat2_for_tests(true);
  EXPECT_EQ(read_start_beneath(root, root / "a" / "f", 100).value_or(""), "inside");
  EXPECT_FALSE(read_start_beneath(root, root / "a" / "flink", 100));
  EXPECT_FALSE(read_start_beneath(root, outside / "s.txt", 100));
  EXPECT_FALSE(read_start_beneath(root, root / "b" / "f", 100));
}

// A root with a folder that holds links to a folder outside, to a file outside and up to the
// root itself, for the writers below a root.
struct LinkedTree {
  TempFolder folder;
  fs::path root = folder.path() / "root";
  fs::path outside = folder.path() / "outside";
  LinkedTree() {
    fs::create_directories(root / "a");
    fs::create_directories(outside);
    std::ofstream(outside / "s.txt") << "outside";
    fs::create_directory_symlink(outside, root / "a" / "out");
    fs::create_directory_symlink("..", root / "a" / "up");
    fs::create_symlink(outside / "s.txt", root / "a" / "flink");
  }
  // The outside folder as it was made: one file, untouched.
  bool outside_untouched() const {
    return std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 1 &&
           testing::read_file(outside / "s.txt") == "outside";
  }
  // Whether a temporary file of a write is left anywhere below the root.
  bool temporaries_left() const {
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
    return false;
  }
};

// A whole-file write below a root fails on a link anywhere on the way, whichever way names are
// resolved, and never touches what the link leads to; a link at the name itself is replaced.
TEST(WriteBeneathTest, NeverWritesThroughALink) {
  struct Case {
    const char* target;
    bool written;
  };
  const std::vector<Case> cases = {
      {"a/new/deep.txt", true}, {"a/flink", true},          {"a/out/x.txt", false}, {"a/out/new/x.txt", false},
      {"a/up/a/y.txt", false},  {"../outside/z.txt", false}, {"a/../b.txt", false},
  };
  for (const bool openat2 : {true, false}) {
    use_openat2_for_tests(openat2);
    LinkedTree tree;
    for (const auto& c : cases) {
      const auto label = std::string(c.target) + (openat2 ? " (openat2)" : " (openat)");
      const auto written = write_beneath(tree.root, c.target, "new");
      EXPECT_EQ(written.has_value(), c.written) << label;
      if (c.written) {
        EXPECT_EQ(testing::read_file(tree.root / c.target), "new") << label;
      }
    }
    // An absolute path inside the root is taken as it is; one elsewhere is refused.
    EXPECT_TRUE(write_beneath(tree.root, tree.root / "a" / "abs.txt", "abs"));
    EXPECT_FALSE(write_beneath(tree.root, tree.outside / "abs.txt", "abs"));
    EXPECT_FALSE(fs::is_symlink(tree.root / "a" / "flink"));
    EXPECT_TRUE(tree.outside_untouched());
    EXPECT_FALSE(tree.temporaries_left());
  }
  use_openat2_for_tests(true);
}

TEST(WriteBeneathTest, TheFileTakesItsTimeAndMarkAndNoTemporaryStays) {
  LinkedTree tree;
  bool marked = false;
  const Placing placing{.privacy = Privacy::Private,
                        .modified = timespec{1'600'000'000, 5},
                        .mark = [&](int fd) { marked = stamp_of(fd).size == 3; }};
  const Fill streamed = [](int fd) { return write_all(fd, "abc"); };
  ASSERT_TRUE(write_beneath(tree.root, "p/q/file", streamed, placing));
  EXPECT_TRUE(marked);
  struct stat info {};
  ASSERT_EQ(::stat((tree.root / "p/q/file").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 5);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((tree.root / "p").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const Fill broken = [](int fd) -> Status {
    (void)write_all(fd, "half");
    return fail(Error::io("the source went away"));
  };
  ASSERT_FALSE(write_beneath(tree.root, "p/q/file", broken));
  EXPECT_EQ(testing::read_file(tree.root / "p/q/file"), "abc");
  ASSERT_FALSE(write_beneath(tree.root, "p/q/other", broken));
  EXPECT_FALSE(fs::exists(tree.root / "p/q/other"));

  // What a write killed two hours ago left goes with the first write into its folder.
  fs::create_directories(tree.root / "s");
  const fs::path stale = tree.root / "s" / ".pemrik-new-1-1.tmp";
  std::ofstream(stale) << "partial";
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(write_beneath(tree.root, "s/file", "x"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(tree.temporaries_left());
}

// Removing a tree removes the links in it, never what they lead to; renames, appends and locks
// below the root refuse a link on the way as the writes do.
TEST(BeneathTest, RemovalsRenamesAppendsAndLocksStayBelowTheRoot) {
  LinkedTree tree;
  fs::create_directories(tree.root / "t" / "sub");
  std::ofstream(tree.root / "t" / "sub" / "f") << "f";
  fs::create_directory_symlink(tree.outside, tree.root / "t" / "sub" / "out");
  fs::create_symlink(tree.outside / "s.txt", tree.root / "t" / "flink");
  EXPECT_TRUE(remove_tree_beneath(tree.root, "t"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.root / "t")));
  EXPECT_TRUE(remove_tree_beneath(tree.root, "t"));  // already gone
  EXPECT_FALSE(remove_tree_beneath(tree.root, "a/out/s.txt"));
  EXPECT_FALSE(remove_beneath(tree.root, "a/out/s.txt"));

  std::ofstream(tree.root / "a" / "r") << "r";
  EXPECT_FALSE(rename_beneath(tree.root, "a/r", "a/out/r"));
  EXPECT_FALSE(rename_beneath(tree.root, "a/out/s.txt", "a/s.txt"));
  ASSERT_TRUE(rename_beneath(tree.root, "a/r", "b/c/r"));
  EXPECT_EQ(testing::read_file(tree.root / "b/c/r"), "r");

  EXPECT_TRUE(append_beneath(tree.root, "a/log", "one\n"));
  EXPECT_FALSE(append_beneath(tree.root, "a/out/log", "one\n"));
  EXPECT_FALSE(append_beneath(tree.root, "a/flink", "one\n"));
  EXPECT_EQ(testing::read_file(tree.root / "a/log"), "one\n");

  EXPECT_TRUE(FileLock::exclusive(tree.root, "a/x.lock"));
  EXPECT_FALSE(FileLock::exclusive(tree.root, "a/out/x.lock"));
  EXPECT_FALSE(FileLock::exclusive_within(tree.root, "a/out/x.lock", std::chrono::milliseconds(1)));
  EXPECT_TRUE(tree.outside_untouched());
}

TEST(ReadTest, ReadsAtMostTheLimitFromWhereTheFileStands) {
  TempFolder folder;
  const fs::path file = folder.path() / "text";
  ASSERT_TRUE(write_atomic(file, "0123456789"));
  for (const auto& [limit, expected] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, ""}, {4, "0123"}, {10, "0123456789"}, {100, "0123456789"}}) {
    auto read = read_start(file, limit);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, expected) << limit;
  }
  auto fd = open(file, O_RDONLY);
  ASSERT_TRUE(fd);
  ASSERT_EQ(::lseek(fd->get(), 6, SEEK_SET), 6);
  EXPECT_EQ(read_up_to(fd->get(), 100).value(), "6789");
  EXPECT_FALSE(read_start(folder.path() / "missing", 10));

  // A named pipe in a file's place gives what is there without waiting for a writer.
  const fs::path pipe = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto piped = read_start(pipe, 10);
  ASSERT_TRUE(piped);
  EXPECT_EQ(*piped, "");
}

TEST(StampedCacheTest, GivesBackAValueOnlyWhileTheFileKeepsItsStamp) {
  StampedCache<std::string> cache(2);
  const fs::path a = "/drive/a", b = "/drive/b", c = "/drive/c";
  const Stamp first{1, 10, 100, 1}, later{2, 10, 100, 1};
  cache.keep(a, first, std::make_shared<const std::string>("a"));
  ASSERT_TRUE(cache.find(a, first));
  EXPECT_EQ(*cache.find(a, first), "a");
  EXPECT_FALSE(cache.find(a, later));
  EXPECT_FALSE(cache.find(a, std::nullopt));

  // A file that was missing is kept as missing; one read while it could still change is given
  // back only as the latest value.
  cache.keep(b, std::nullopt, std::make_shared<const std::string>("none"));
  EXPECT_TRUE(cache.find(b, std::nullopt));
  cache.keep(b, first, std::make_shared<const std::string>("b"), false);
  EXPECT_FALSE(cache.find(b, first));
  EXPECT_EQ(*cache.latest(b), "b");

  cache.forget(b);
  EXPECT_FALSE(cache.latest(b));
  // Past its size the cache starts over instead of growing.
  cache.keep(b, first, std::make_shared<const std::string>("b"));
  cache.keep(c, first, std::make_shared<const std::string>("c"));
  EXPECT_FALSE(cache.latest(a));
  EXPECT_TRUE(cache.find(c, first));
}

// Inside a batch, staged contents keep the old files until they are committed together; a
// stand-in's stamp is the file's once named, and nothing temporary is left behind.
TEST(StagedWritesTest, NameEverythingOnlyAtTheCommit) {
  const TempFolder folder;
  const auto kept = folder.path() / "kept.json";
  const auto fresh = folder.path() / "state" / "fresh.json";
  testing::write_file(kept, "old");
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
      if (entry.is_regular_file()) out.push_back(entry.path().lexically_relative(folder.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    SyncBatch batch;
    StagedWrites staged;
    ASSERT_TRUE(staged.write(folder.path(), kept, "first"));
    ASSERT_TRUE(staged.write(folder.path(), kept, "second"));  // replaces the first, which never gets a name
    ASSERT_TRUE(staged.write(folder.path(), fresh, "new"));
    EXPECT_EQ(testing::read_file(kept), "old");
    EXPECT_FALSE(fs::exists(fresh));
    ASSERT_TRUE(staged.stand_in(kept));
    EXPECT_EQ(testing::read_file(*staged.stand_in(kept)), "second");
    EXPECT_FALSE(staged.stand_in(folder.path() / "other.json"));
    const auto before = stamp(*staged.stand_in(fresh));
    ASSERT_TRUE(before && *before);
    EXPECT_EQ(names().size(), 3u);  // the old file and the two waiting contents
    ASSERT_TRUE(staged.commit());
    const auto after = stamp(fresh);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ(**after, **before);
    EXPECT_FALSE(staged.stand_in(kept));
    ASSERT_TRUE(batch.finish());
  }
  EXPECT_EQ(testing::read_file(kept), "second");
  EXPECT_EQ(testing::read_file(fresh), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"kept.json", "state/fresh.json"}));

  // Outside a batch a write is made at once; dropped uncommitted, the writes still land.
  StagedWrites now;
  ASSERT_TRUE(now.write(folder.path(), kept, "at once"));
  EXPECT_EQ(testing::read_file(kept), "at once");
  {
    SyncBatch batch;
    StagedWrites dropped;
    ASSERT_TRUE(dropped.write(folder.path(), kept, "dropped"));
  }
  EXPECT_EQ(testing::read_file(kept), "dropped");
  EXPECT_EQ(names(), (std::vector<std::string>{"kept.json", "state/fresh.json"}));
}

}  // namespace
}  // namespace pemrik_core::files
