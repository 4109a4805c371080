#include "pemrik_core/standins.hpp"

#include "drive_fixture.hpp"

#include "pemrik_core/cloud_store/links.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace pemrik_core::standins {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::write_file;

// The parse result is dereferenced unchecked, so pass only text that is a valid drive path.
VPath path_of(std::string_view text) { return *vpath::parse(text); }

// Sets access and modification time alike, with zero nanoseconds, so the file's time equals a
// whole-second index entry exactly. A failed assertion here ends only this helper, not the test
// that called it.
void set_time(const fs::path& file, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The hash is 64 filler characters that match no content, so cases built on this cannot depend on
// a real hash.
cloud_store::SavedFile saved(std::string path, std::uint64_t size, std::int64_t modified) {
  return cloud_store::SavedFile{std::move(path), size, modified, std::string(64, 'a'), false, {}, false};
}

class StandInIndexTest : public pemrik_core::testing::DriveTest {
protected:
  // An empty file at the path with an index entry whose time is `entry_time`.
  void make_stand_in(std::string_view path, std::uint64_t original_size, std::int64_t entry_time,
                     std::int64_t file_time = 1'700'000'000) {
    // The leading slash has to go: joining a root with an absolute path would discard the root and
    // point outside the drive.
    const auto real = root() / std::string(path).substr(1);
    write_file(real, "");
    // The time is set after the write, because writing would move it to the present.
    set_time(real, file_time);
    // The entry is added to what is already saved, so several calls in one test build up one
    // index.
    auto index = load(drive());
    ASSERT_TRUE(index);
    // The key keeps the leading slash while the path inside the entry goes without it, the same
    // pair of forms the written index shows.
    index->evicted[path_of(path)] = saved(std::string(path).substr(1), original_size, entry_time);
    ASSERT_TRUE(save(drive(), *index));
  }
};

TEST_F(StandInIndexTest, MissingIndexIsEmptyWithDefaultSettings) {
  auto index = load(drive());
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, Index{});
  // 10737418240 is 10 × 1024³, a limit of 10 GiB.
  EXPECT_EQ(index->settings.limit_bytes, 10737418240u);
  auto totals = status(drive());
  ASSERT_TRUE(totals);
  EXPECT_EQ(to_json(*totals),
            R"({"settings":{"optimize":false,"limit_bytes":10737418240},"pins":[],"local_bytes":0,"evicted_bytes":0,"freeable_bytes":0})");
}

// Paths sort folder by folder, not as plain text. A space comes before a slash in byte order, so
// plain text would put "/photos/a b/x.jpg" first; compared by segment, "a" is shorter than "a b"
// and "/photos/a/x.jpg" leads. The entries are inserted the other way round to show that insertion
// order does not matter.
TEST_F(StandInIndexTest, IndexIsWrittenCompactInPathOrderAndReadBack) {
  Index index;
  index.settings = Settings{true, 1000};
  index.evicted[path_of("/photos/a b/x.jpg")] = saved("photos/a b/x.jpg", 5, 7);
  index.evicted[path_of("/photos/a/x.jpg")] = saved("photos/a/x.jpg", 6, 8);
  index.pins.insert(path_of("/work"));
  index.pins.insert(path_of("/"));
  index.opened[path_of("/photos/a/x.jpg")] = 3;
  index.clock = 3;
  const std::string text = to_json(index);
  EXPECT_TRUE(text.starts_with(R"({"settings":{"optimize":true,"limit_bytes":1000},"evicted":{"/photos/a/x.jpg":{"path":"photos/a/x.jpg","size":6,"modified":8,"hash":")"))
      << text;
  EXPECT_NE(text.find(R"("pins":["/","/work"],"opened":{"/photos/a/x.jpg":3},"clock":3})"), std::string::npos) << text;
  ASSERT_TRUE(save(drive(), index));
  EXPECT_EQ(*load(drive()), index);

  // Three ways to be unreadable: a required field is gone, a pin names a dot-folder, or the text
  // is not JSON. The first two are valid JSON, so the fields are checked after parsing, and one
  // bad pin refuses the whole index instead of being dropped.
  auto without_clock = nlohmann::json::parse(text);
  without_clock.erase("clock");
  auto hidden_pin = nlohmann::json::parse(text);
  hidden_pin["pins"].push_back("/work/.secret");
  for (const auto& bad : {without_clock.dump(), hidden_pin.dump(), std::string("{not json")}) {
    write_file(drive().program_folder() / "evicted.json", bad);
    auto read = load(drive());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), kUnreadable);
  }
  // The size of a non-empty file is its own, even with an unreadable index.
  EXPECT_EQ(size(drive(), path_of("/persona/a.jpg"), 5), 5u);
}

// The index is kept between reads while its file keeps its stamp: another process renaming a
// new index of the same size over it, even back-dated to the same time, is read anew.
TEST_F(StandInIndexTest, AnIndexReplacedByAnotherWriterIsReadAgain) {
  const fs::path file = drive().program_folder() / "evicted.json";
  // The new index is written beside the old one, back-dated, and renamed over it. Rename keeps the
  // modification time, so the replaced file shows the same time and the same size as before, and
  // those two alone cannot reveal the change.
  const auto replace_with = [&](const Index& index) {
    write_file(drive().program_folder() / "evicted.new", to_json(index));
    set_time(drive().program_folder() / "evicted.new", 1'700'000'000);
    fs::rename(drive().program_folder() / "evicted.new", file);
  };
  Index first;
  first.clock = 1;
  Index second = first;
  second.clock = 2;
  // Clocks 1 and 2 have one digit each, which keeps the two texts equally long. With 9 and 10 the
  // size would differ and the case would prove less.
  ASSERT_EQ(to_json(first).size(), to_json(second).size());
  replace_with(first);
  EXPECT_EQ(*load(drive()), first);
  // The second read finds an untouched file and must give the same answer, whether or not it
  // parses again.
  EXPECT_EQ(*load(drive()), first);
  replace_with(second);
  EXPECT_EQ(*load(drive()), second);
  // Saved by this process just now: read back at once.
  ASSERT_TRUE(save(drive(), first));
  EXPECT_EQ(*load(drive()), first);

  fs::remove(file);
  // Once the file is gone the result is the empty index, not the one remembered from the last
  // read.
  EXPECT_EQ(*load(drive()), Index{});
  // The link's target will hold a perfectly readable index, so the refusal comes from the link
  // itself and not from the content.
  fs::create_symlink(drive().program_folder() / "elsewhere.json", file);
  write_file(drive().program_folder() / "elsewhere.json", to_json(second));
  auto through_link = load(drive());
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().message(), cloud_store::kThroughLinks);
}

// Both conditions are needed. "same" is empty and its time equals the entry's, so its size reads
// as 4096. "touched" is empty but its entry is one second later, so it is an ordinary empty file
// of size 0. "replaced" has the right time but holds bytes.
TEST_F(StandInIndexTest, OnlyAnEmptyFileWithItsTimeIsAStandIn) {
  make_stand_in("/persona/same.jpg", 4096, 1'700'000'000);
  make_stand_in("/persona/touched.jpg", 4096, 1'700'000'001);
  make_stand_in("/persona/replaced.jpg", 4096, 1'700'000'000);
  write_file(root() / "persona" / "replaced.jpg", "real bytes");
  set_time(root() / "persona" / "replaced.jpg", 1'700'000'000);

  EXPECT_TRUE(is_evicted(drive(), path_of("/persona/same.jpg")));
  EXPECT_EQ(size(drive(), path_of("/persona/same.jpg"), 0), 4096u);
  EXPECT_FALSE(is_evicted(drive(), path_of("/persona/touched.jpg")));
  EXPECT_EQ(size(drive(), path_of("/persona/touched.jpg"), 0), 0u);
  EXPECT_FALSE(is_evicted(drive(), path_of("/persona/replaced.jpg")));
  EXPECT_FALSE(is_evicted(drive(), path_of("/persona/missing.jpg")));
}

// Case is ignored and the last extension counts, so "archive.tar.gz" is judged by "gz". A name
// without a dot is judged whole, which makes "/a/pdf" eligible, and the root has no name to judge.
TEST(StandInEligibility, ExtensionDecides) {
  for (auto [name, expected] : std::vector<std::pair<std::string, bool>>{{"/a/IMG.JPG", true},
                                                                          {"/a/scan.Pdf", true},
                                                                          {"/a/pdf", true},
                                                                          {"/a/slides.numbers", true},
                                                                          {"/a/notes.txt", false},
                                                                          {"/a/archive.tar.gz", false},
                                                                          {"/", false}})
    EXPECT_EQ(eligible(path_of(name)), expected) << name;
}

// Local bytes are the eligible files with content, 3000 + 2000 = 5000; the notes are left out. At
// a limit of 1000 the drive is 4000 over, but the unpinned movie offers 3000, so 3000 is freeable.
// The listed times and hashes do not match the files on disk, and the movie counts all the same.
TEST_F(StandInIndexTest, TotalsCountLocalStandInAndFreeableBytes) {
  write_file(root() / "persona" / "big.mov", std::string(3000, 'm'));
  write_file(root() / "persona" / "kept" / "pic.jpg", std::string(2000, 'p'));
  write_file(root() / "persona" / "notes.md", std::string(9000, 'n'));  // not eligible
  make_stand_in("/persona/gone.pdf", 7777, 1'700'000'000);
  write_file(drive().program_folder() / "cloud.json",
             R"({"version":2,"synced":"2026-01-01T00:00:00+00:00","files":[)"
             R"({"path":"persona/big.mov","size":3000,"modified":1,"hash":"h","directory":false,"objects":[]},)"
             R"({"path":"persona/kept/pic.jpg","size":2000,"modified":1,"hash":"h","directory":false,"objects":[]}]})");
  ASSERT_TRUE(configure(drive(), 1000, false));
  {
    // Load, change and save happen under one lock, so no other holder can save between the read
    // and the write. The block ends the guard before the calls that follow.
    auto guard = lock(drive());
    ASSERT_TRUE(guard);
    auto index = load(drive());
    index->pins.insert(path_of("/persona/kept"));
    ASSERT_TRUE(save(drive(), *index));
  }
  auto totals = status(drive());
  ASSERT_TRUE(totals) << totals.error().message();
  EXPECT_EQ(totals->local_bytes, 5000u);
  EXPECT_EQ(totals->evicted_bytes, 7777u);
  EXPECT_EQ(totals->freeable_bytes, 3000u);  // the pinned picture never counts

  // Here the excess is the smaller figure: 5000 - 4500 = 500, although the movie that could go is
  // 3000 bytes. At 6000 the drive is under its limit and nothing is freeable.
  ASSERT_TRUE(configure(drive(), 4500, false));
  EXPECT_EQ(status(drive())->freeable_bytes, 500u);
  ASSERT_TRUE(configure(drive(), 6000, true));
  EXPECT_EQ(status(drive())->freeable_bytes, 0u);
  EXPECT_EQ(load(drive())->settings, (Settings{true, 6000}));
}

TEST_F(StandInIndexTest, MovedStandInFailsThePathCheck) {
  EXPECT_TRUE(check_paths(drive()));
  make_stand_in("/persona/a.jpg", 10, 1'700'000'000);
  EXPECT_TRUE(check_paths(drive()));
  fs::rename(root() / "persona" / "a.jpg", root() / "persona" / "b.jpg");
  EXPECT_EQ(check_paths(drive()).error().message(), kMovedOutside);
}

TEST_F(StandInIndexTest, LockWaitsForOtherProcessesAndGivesUpWithASentence) {
  auto held = lock(drive());
  ASSERT_TRUE(held);
  // Another process cannot take it while it is held, and is told so after its wait.
  ASSERT_TRUE(pemrik_core::testing::in_processes(1, [&](int) {
    // The elapsed time is checked as well as the error, so a refusal that comes back before the
    // 200 ms are over fails the test.
    const auto start = std::chrono::steady_clock::now();
    auto other = lock(drive(), std::chrono::milliseconds(200));
    return !other && other.error().message() == kBusy &&
           std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(200);
  }));
  // Assigning an error destroys the guard inside, and that is what releases the lock.
  held = fail(Error(error::Closed{}));  // released

  // A process that holds it for a while makes this one wait, then let it in.
  const pid_t child = ::fork();
  // The child leaves through _exit, which skips destructors and the test runner's own shutdown, so
  // the lock is held until the process ends. Its exit code tells the parent whether it got the
  // lock.
  if (child == 0) {
    auto guard = lock(drive());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::_exit(guard ? 0 : 1);
  }
  // Gives the child time to take the lock first. It holds it for about 400 ms, so some 300 ms
  // remain when the parent asks; the 150 ms checked below leave room for slow scheduling.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  auto after = lock(drive(), std::chrono::seconds(10));
  EXPECT_TRUE(after);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  int status_code = 0;
  ::waitpid(child, &status_code, 0);
  EXPECT_TRUE(WIFEXITED(status_code) && WEXITSTATUS(status_code) == 0);
}

TEST_F(StandInIndexTest, ThreadsOfOneProcessTakeTurnsAndAHolderAskingAgainIsRefused) {
  {
    auto held = lock(drive());
    ASSERT_TRUE(held);
    // The holder's own second ask waits out its patience and is refused, as from elsewhere.
    auto again = lock(drive(), std::chrono::milliseconds(50));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), kBusy);
    // Another thread waits while it is held, then takes it.
    std::atomic<bool> taken = false;
    // The guard is a temporary that dies at the end of this statement, so the thread gives the
    // lock back as soon as it has noted success.
    std::thread other([&] { taken = static_cast<bool>(lock(drive(), std::chrono::seconds(10))); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(taken);
    held = fail(Error(error::Closed{}));  // released
    other.join();
    EXPECT_TRUE(taken);
  }
  // Eight threads taking it many times each never hold it together.
  std::atomic<int> inside = 0;
  std::atomic<bool> together = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto guard = lock(drive());
        ASSERT_TRUE(guard);
        // The counter goes up and down while the guard is alive, so a value above 1 means two
        // threads were inside at once.
        if (++inside > 1) together = true;
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(together);
}

TEST_F(StandInIndexTest, WaitingThreadsAreServedInTheOrderTheyCame) {
  auto held = lock(drive());
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->wanted());
  std::mutex order_lock;
  std::vector<int> order;
  std::vector<std::thread> threads;
  // Four threads queue one after another; the second gives up before its turn comes and
  // must not hold up the ones behind it.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread 1 starts at about 40 ms and gives up at about 140 ms, well before the release; the
      // others can wait ten seconds.
      auto guard = lock(drive(), t == 1 ? std::chrono::milliseconds(100) : std::chrono::milliseconds(10'000));
      // The result is recorded while the guard is still held, so for threads that got the lock the
      // list shows the order in which they got it.
      const std::lock_guard hold(order_lock);
      order.push_back(guard ? t : -t);
    });
    // The pause between starts makes the order of arrival follow t.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(held->wanted());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  held = fail(Error(error::Closed{}));  // released
  for (auto& thread : threads) thread.join();
  // -1 comes first because thread 1 gave up while the lock was still held; 0, 2 and 3 then follow
  // in their order of arrival.
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 2, 3}));
}

TEST_F(StandInIndexTest, ATurnHandedToAWaitingThreadStillKeepsOtherProcessesOut) {
  auto held = lock(drive());
  ASSERT_TRUE(held);
  std::atomic<bool> taken = false;
  // The release waits until this thread is queued, otherwise there would be nobody to hand the
  // turn to. The thread then keeps the lock for 600 ms, long enough for the other process to wait
  // out its 200 ms and be refused.
  std::thread next([&] {
    auto guard = lock(drive());
    taken = static_cast<bool>(guard);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  });
  while (!held->wanted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  held = fail(Error(error::Closed{}));  // handed over, the file's lock with it
  while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(pemrik_core::testing::in_processes(1, [&](int) {
    auto other = lock(drive(), std::chrono::milliseconds(200));
    return !other && other.error().message() == kBusy;
  }));
  next.join();
  // Once the last holder is done the file is free again.
  EXPECT_TRUE(pemrik_core::testing::in_processes(1, [&](int) { return static_cast<bool>(lock(drive(), std::chrono::seconds(5))); }));
}

}  // namespace
}  // namespace pemrik_core::standins
