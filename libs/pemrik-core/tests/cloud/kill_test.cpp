// Push and sync stopped at any moment (the cloud driver killed with SIGKILL) leave a store
// that restores the drive as it was before or after, and a record that names only what the
// store holds.
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/records.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::kSomeTime;
using pemrik_core::testing::tree;
using Tree = std::map<std::string, testing::TreeEntry>;

// Runs the cloud driver as a separate process on a small drive, kills it after a random delay,
// then reads back what the store holds. Each round changes the drive, starts a pass and kills it,
// restores the store into a folder beside the drive, and compares the result with the trees from
// before and after the change. A full pass then runs in the test's own process, so the next round
// starts from a finished copy. The upper limit for the random delays comes from timing one
// unkilled pass, which must therefore come before the rounds.
constexpr int kRounds = 24;

class KillTest : public testing::CloudTest {
protected:
  // The driver is another process and cannot see key_, so the key goes to it through a file. Each
  // of the twelve files is seeded with its own index, which makes the contents differ from one
  // another yet repeat from run to run.
  void SetUp() override {
    CloudTest::SetUp();
    testing::write_file(beside("key.txt"), cloud_store::recovery_key(key_) + "\n");
    for (int i = 0; i < 12; ++i) add("/personal/f" + std::to_string(i) + ".bin", bytes(40'000, i), kSomeTime + i);
  }
  std::string bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(count, '\0');
    for (auto& c : out) c = static_cast<char>(generator());
    return out;
  }
  // Leaves out .pemrik, where the passes keep their own records, so that two trees compare equal
  // when the user's files do.
  Tree vaults(const fs::path& folder) { return tree(folder, {".pemrik"}); }
  // Starts the driver and kills it after the delay; whether it finished first.
  bool run_killed(const std::string& command, std::chrono::microseconds delay) {
    // The child becomes the driver through execl. If that fails, _exit ends it with 127 without
    // running the test process's exit handlers or flushing its copied buffers.
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string driver = testing::cloud_driver(), drive_folder = root().string(),
                        store_folder = store().folder().string(), key_file = beside("key.txt").string();
      ::execl(driver.c_str(), driver.c_str(), command.c_str(), "--drive", drive_folder.c_str(), "--store",
              store_folder.c_str(), "--key-file", key_file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    for (;;) {
      // WNOHANG makes waitpid return 0 while the driver still runs. The check comes before the
      // deadline test, so even a delay of zero looks once.
      if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The driver may have ended between the last look and the signal, so the status decides: a
    // killed process has not "exited", and one that exited with an error does not count as
    // finished either.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Changes a few files: one edited, one added, one removed.
  void change(std::mt19937& random, int round) {
    // The size grows with the round as well as the content: round 5 writes 40,005 bytes over one
    // of the twelve files.
    add("/personal/f" + std::to_string(random() % 12) + ".bin", bytes(40'000 + round, round), kSomeTime + 100 + round);
    add("/personal/new" + std::to_string(round) + ".md", "round " + std::to_string(round));
    // Round 4 removes new1.md. In rounds 0 to 2 the name was never created, and fs::remove then
    // just returns false.
    fs::remove(real("/personal/new" + std::to_string(round - 3) + ".md"));
  }
  // What the store restores now.
  Tree pulled() {
    const fs::path target = beside("pulled");
    // Files left by an earlier restore would otherwise mix with this one.
    fs::remove_all(target);
    auto restored = pull(store(), key_, target, nullptr);
    EXPECT_TRUE(restored) << restored.error().message();
    return restored ? vaults(target) : Tree{};
  }
  // Every object the drive's record names is in the store.
  void expect_record_held() {
    auto record = cloud_store::read_cloud_record(root());
    ASSERT_TRUE(record) << record.error().message();
    // A drive without a record names nothing, so there is nothing to check.
    if (!*record) return;
    const auto names = objects();
    const std::set<std::string> held(names.begin(), names.end());
    for (const auto& file : (*record)->files)
      for (const auto& piece : file.objects) EXPECT_TRUE(held.contains(piece.key)) << file.path;
  }
  // The pass really runs, so afterwards the store holds the drive as it is now. Thirty seconds is
  // only a ceiling, and reaching it fails the test.
  std::chrono::microseconds timed(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run_killed(command, std::chrono::seconds(30)));
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }
};

TEST_F(KillTest, AKilledPushLeavesTheOldOrTheNewCopyAndTheNextPushTidiesUp) {
  std::mt19937 random(11);
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  change(random, 0);
  const auto full = timed("push");
  Tree before = vaults(root());
  int finished = 0;  // passes that ended before the kill: the rest were stopped part way
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    change(random, round);
    const Tree after = vaults(root());
    // Delays run to six fifths of a full pass: if that took 50,000 microseconds, they fall between
    // 0 and 60,000. Most land inside a pass, and some leave it time to end.
    std::uniform_int_distribution<long> when(0, full.count() * 6 / 5);
    finished += run_killed("push", std::chrono::microseconds(when(random)));
    const Tree restored = pulled();
    EXPECT_TRUE(restored == before || restored == after);
    expect_record_held();

    ASSERT_TRUE(push(drive(), store(), key_, nullptr));
    // A set, because files with equal content can share pieces and each object is listed once. Its
    // sorted order is also what the comparison with objects() relies on.
    std::set<std::string> named{std::string(cloud_store::kManifestName)};
    const auto manifest = cloud_store::decode_manifest(key_, *store().get(cloud_store::kManifestName));
    ASSERT_TRUE(manifest);
    for (const auto& file : manifest->files)
      for (const auto& piece : file.objects) named.insert(piece.key);
    // Equality in both directions: no named piece is missing, and no piece uploaded by the killed
    // pass is left over.
    EXPECT_EQ(objects(), std::vector<std::string>(named.begin(), named.end()));
    before = after;
  }
  std::cout << finished << " of " << kRounds << " pushes ended before they were killed\n";
}

TEST_F(KillTest, AKilledSyncLeavesTheOldOrTheNewCopy) {
  std::mt19937 random(12);
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  change(random, 0);
  const auto full = timed("sync");
  Tree before = vaults(root());
  int finished = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    change(random, round);
    const Tree after = vaults(root());
    std::uniform_int_distribution<long> when(0, full.count() * 6 / 5);
    finished += run_killed("sync", std::chrono::microseconds(when(random)));
    const Tree restored = pulled();
    EXPECT_TRUE(restored == before || restored == after);
    expect_record_held();
    // A killed pass leaves the drive as the user left it, and the next pass completes.
    EXPECT_EQ(vaults(root()), after);
    // Nothing is repaired by hand between the kill and this pass, so it has to cope with whatever
    // the killed one left.
    auto ok = sync(drive(), store(), key_, nullptr);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(pulled(), after);
    before = after;
  }
  // Printed and not asserted, since the number depends on the machine's speed.
  std::cout << finished << " of " << kRounds << " syncs ended before they were killed\n";
}

}  // namespace
}  // namespace pemrik_core::cloud
