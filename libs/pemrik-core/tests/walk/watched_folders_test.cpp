/*
 * Checks that folder listings which may use kept file metadata agree with what the disk says at
 * that moment. The helper differences lists a folder, reads each entry afresh and describes what
 * does not match, so an empty text means agreement. Its listing also causes files to be kept, so
 * the order of calls matters: list once to fill, make a change, then list again. The number of
 * kept files belongs to the whole process, so tests compare it with a count taken beforehand.
 * Further tests cover file systems that are not local, listings from several threads and a forked
 * child.
 */
#include "pemrik_core/walk/watched_folders.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pemrik_core::walk {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class WatchedFoldersTest : public ::testing::Test {
protected:
  // The switch outlives a test, so it is put back after each one, even when an assertion ended the
  // test early.
  void TearDown() override { watched_folders::treat_folders_as_not_local(false); }

  // Each entry's metadata as a listing of `folder` has it, against what `lstat` says now;
  // empty when they agree.
  static std::string differences(const fs::path& folder) {
    const auto seen = Metadata::of(folder);
    if (!seen) return "no folder";
    const auto entries = folder_entries(folder, *seen);
    if (!entries) return "unreadable folder";
    // The result runs parallel to the entries: position i holds the metadata of entry i, or
    // nothing if it had none.
    const auto listed = watched_folders::entry_metadata(folder, *seen, *entries);
    if (!listed) return listed.error().message();
    std::string out;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const std::string& name = (*entries)[i].name;
      const auto now = Metadata::of(folder / name);
      const auto& had = (*listed)[i];
      // Missing on both sides counts as agreement; missing on one is reported. Either way the
      // comparison below is skipped, as it needs both values.
      if (!now || !had) {
        if (now.has_value() != had.has_value()) out += name + ": present on one side only\n";
        continue;
      }
      // Inode and link count are compared but not printed, so a message with equal sizes and times
      // points to one of those two, or to the type.
      if (had->type != now->type || had->size != now->size || had->modified_seconds != now->modified_seconds ||
          had->modified_nanos != now->modified_nanos || had->inode != now->inode || had->links != now->links)
        out += name + ": listed size " + std::to_string(had->size) + " modified " +
               std::to_string(had->modified_seconds) + "." + std::to_string(had->modified_nanos) + ", now size " +
               std::to_string(now->size) + " modified " + std::to_string(now->modified_seconds) + "." +
               std::to_string(now->modified_nanos) + "\n";
    }
    return out;
  }

  testing::TempFolder temp_;
};

// The file must exist, as open is not told to create it. A failed assertion here ends append but
// not its caller, which goes on with the failure recorded.
void append(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST_F(WatchedFoldersTest, AListingAfterAChangeWithinTheSecondShowsWhatStatSays) {
  const struct {
    const char* change;
    std::function<void(const fs::path& folder, const fs::path& other)> make;
  } cases[] = {
      {"a write that changes the size", [](const fs::path& f, const fs::path&) { append(f / "a.md", "more\n"); }},
      {"a truncate", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::truncate((f / "a.md").c_str(), 1), 0); }},
      {"new times on another day",
       [](const fs::path& f, const fs::path&) {
         // The content and its 5 bytes stay as they are, so the times are what gives this change
         // away.
         const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, (f / "a.md").c_str(), times, 0), 0);
       }},
      {"a rename over the entry",
       [](const fs::path& f, const fs::path&) {
         // a.md becomes a different file with another inode. b.tmp comes and goes between two
         // listings, so the folder ends with the same two names.
         write_file(f / "b.tmp", "replaced text\n");
         fs::rename(f / "b.tmp", f / "a.md");
       }},
      {"delete and create again",
       [](const fs::path& f, const fs::path&) {
         fs::remove(f / "a.md");
         write_file(f / "a.md", "made again, longer\n");
       }},
      {"a new hard link elsewhere and a write through it",
       [](const fs::path& f, const fs::path& other) {
         // The write goes through a name in another folder, and an inotify watch on a directory
         // does not report activity through a link elsewhere. The link count of a.md also rises to
         // 2.
         ASSERT_EQ(::link((f / "a.md").c_str(), (other / "b.md").c_str()), 0);
         append(other / "b.md", "through the link\n");
       }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.change);
    const fs::path folder = temp_.path() / each.change;
    const fs::path other = temp_.path() / (std::string(each.change) + " elsewhere");
    fs::create_directories(other);
    write_file(folder / "a.md", "text\n");
    write_file(folder / "c.md", "untouched\n");
    const auto started = std::chrono::steady_clock::now();
    const std::size_t before = watched_folders::kept_files();
    ASSERT_EQ(differences(folder), "");
    ASSERT_EQ(watched_folders::kept_files(), before + 2) << "both files are kept";
    // Nothing has changed since the files were kept, so this checks the kept values themselves
    // before the change is made.
    ASSERT_EQ(differences(folder), "");
    each.make(folder, other);
    EXPECT_EQ(differences(folder), "");
    EXPECT_EQ(differences(folder), "") << "once more, after keeping what was read again";
    // A slow run fails here instead of passing without having tried a change that follows its
    // listing closely.
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "all within one second";
  }
}

TEST_F(WatchedFoldersTest, OnlyRegularFilesWithOneLinkAreKept) {
  const fs::path folder = temp_.path() / "mixed";
  write_file(folder / "kept.md", "x");
  write_file(folder / "linked.md", "y");
  // The second name lies outside the folder, so the listing shows linked.md once, but with a link
  // count of 2.
  ASSERT_EQ(::link((folder / "linked.md").c_str(), (temp_.path() / "second-name.md").c_str()), 0);
  fs::create_directories(folder / "sub");
  fs::create_symlink("kept.md", folder / "link.md");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const std::size_t before = watched_folders::kept_files();
  ASSERT_EQ(differences(folder), "");
  // Of the five entries just kept.md counts: linked.md has two links, and sub, link.md and pipe
  // are not regular files.
  EXPECT_EQ(watched_folders::kept_files(), before + 1);
  // A folder that changes is read each time, not kept.
  write_file(folder / "sub" / "new.md", "z");
  EXPECT_EQ(differences(folder), "");
}

TEST_F(WatchedFoldersTest, NothingIsKeptOnAFileSystemThatIsNotLocal) {
  watched_folders::treat_folders_as_not_local(true);
  const fs::path folder = temp_.path() / "remote";
  write_file(folder / "a.md", "x");
  const std::size_t before = watched_folders::kept_files();
  ASSERT_EQ(differences(folder), "");
  // The file grows from 1 to 5 bytes, which the next listing must show by reading it again, as
  // nothing was kept.
  append(folder / "a.md", "more");
  EXPECT_EQ(differences(folder), "");
  EXPECT_EQ(watched_folders::kept_files(), before);
}

TEST_F(WatchedFoldersTest, LocalFileSystemsAreTheKernelsOwn) {
  const struct {
    long type;
    bool local;
  } cases[] = {
      {0xEF53, true},       // ext4
      {0x58465342, true},   // xfs
      {0x9123683E, true},   // btrfs
      {0x01021994, true},   // tmpfs
      {0x65735546, false},  // fuse
      {0x6969, false},      // nfs
      {0xFE534D42, false},  // smb2
      {0xFF534D42, false},  // cifs
      {0x794c7630, false},  // overlay
      {0x9fa0, false},      // proc
      {0, false},
  };
  // The row with 0 pins down that a number matching no known type counts as not local, so an
  // unknown file system gets no kept files.
  for (const auto& each : cases) EXPECT_EQ(watched_folders::local_file_system(each.type), each.local) << each.type;
}

TEST_F(WatchedFoldersTest, ListingsFromManyThreadsWhileAFileKeepsChangingEndExact) {
  const fs::path folder = temp_.path() / "busy";
  for (int i = 0; i < 4; ++i) write_file(folder / ("f" + std::to_string(i) + ".md"), "start\n");
  // Readers list while `listing` holds; each round the writer changes a file twice in quick
  // succession (so readings of the first change are under way at the second), stops the
  // readers, and a listing must then show exactly the files.
  std::atomic<bool> listing{false}, done{false};
  std::atomic<int> parked{0}, wrong{0};
  constexpr int kReaders = 6;
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t)
    readers.emplace_back([&] {
      // A reader is either listing or counted in parked. The writer clears listing and waits until
      // parked reaches 6, so no reader is in the middle of a listing when it makes its own check.
      while (!done) {
        if (!listing) {
          ++parked;
          while (!listing && !done) std::this_thread::yield();
          --parked;
          // Goes back to look at listing again: a reader that woke late may find the round already
          // over and must park instead of listing.
          continue;
        }
        const auto seen = Metadata::of(folder);
        const auto entries = folder_entries(folder, *seen);
        if (!entries || !watched_folders::entry_metadata(folder, *seen, *entries)) ++wrong;
      }
    });
  std::string last;
  // Stops at the first round that leaves a difference, so last still holds its text for the check
  // at the end.
  for (int round = 0; round < 300 && last.empty(); ++round) {
    listing = true;
    const fs::path file = folder / ("f" + std::to_string(round % 3) + ".md");
    // Round 7 writes 7 bytes to f1.md and cuts them to 2; round 8 writes 8 bytes to f2.md and
    // appends 5, making 13. A truncate can also lengthen: round 13 writes nothing and then sets
    // the size to 3. f3.md is left alone throughout.
    write_file(file, std::string(static_cast<std::size_t>(round % 13), 'x'));
    // A pause of 0 to 12,000 steps that varies by round, so the second change meets the readers at
    // different points. The fence keeps the compiler from dropping the empty loop.
    for (int spin = 0; spin < (round % 7) * 2000; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
    if (round % 2) ASSERT_EQ(::truncate(file.c_str(), round % 5), 0);
    else append(file, "line\n");
    listing = false;
    while (parked < kReaders) std::this_thread::yield();
    // The readers are parked by now, so a stale value that one of them kept from the first change
    // would show up here.
    last = differences(folder);
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(last, "");
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WatchedFoldersTest, AForkedChildLeavesTheParentsEventsAlone) {
  const fs::path folder = temp_.path() / "shared";
  write_file(folder / "a.md", "x");
  ASSERT_EQ(differences(folder), "");
  // Made after the parent's listing and before the child starts, so the event is still waiting
  // when the child runs.
  append(folder / "a.md", "longer");
  // A child that read the shared inotify queue would take the event the parent needs.
  EXPECT_TRUE(testing::in_processes(1, [&](int) { return differences(folder).empty(); }));
  // The parent must now see 7 bytes, the first one and the 6 appended, even though the child has
  // listed the folder in between.
  EXPECT_EQ(differences(folder), "");
}

}  // namespace
}  // namespace pemrik_core::walk
