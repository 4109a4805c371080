#include "pemrik_core/walk/traverse.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pemrik_core::walk {
namespace {

using testing::DriveTest;
using testing::write_file;

// Items come back in order, each with its own result, whatever the thread count; more items
// than the threads may work ahead make the caller wait; a stop hands back nothing after it.
TEST(Traversal, HandsItemsBackInOrderAndStopsWhereAsked) {
  constexpr std::uint64_t kItems = 40'000;  // over twice the window, so blocks are reused
  for (const unsigned threads : {1u, 3u, 12u}) {
    for (const std::uint64_t stop_at : {kItems, std::uint64_t{777}}) {
      std::vector<std::uint64_t> taken;
      bool wrong = false;
      std::uint64_t next = 0;
      Traversal<std::uint64_t, std::uint64_t> traversal(
          threads,
          [](std::uint64_t& i) {
            if (i % 97 == 0) std::this_thread::yield();
            return i * i;
          },
          [&](std::uint64_t& i, std::uint64_t& square) {
            wrong = wrong || square != i * i;
            taken.push_back(i);
            return taken.size() < stop_at;
          });
      const auto end = traversal.run([&]() -> std::optional<std::uint64_t> {
        if (next == kItems) return std::nullopt;
        return next++;
      });
      EXPECT_FALSE(end.cut);
      EXPECT_FALSE(wrong) << threads << " threads";
      ASSERT_EQ(taken.size(), std::min(kItems, stop_at)) << threads << " threads";
      for (std::uint64_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i) << threads << " threads";
    }
  }
}

// A traversal that ends within its first few items works on them on the calling thread and
// starts no thread, however many it may use.
TEST(Traversal, EndsWithinItsFirstItemsOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  std::uint64_t next = 0, taken = 0;
  Traversal<std::uint64_t, std::uint64_t> traversal(
      12,
      [&](std::uint64_t& i) {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        return i;
      },
      [&](std::uint64_t& i, std::uint64_t&) { return ++taken < 5 && i < 5; });
  traversal.run([&]() -> std::optional<std::uint64_t> { return next++; });
  EXPECT_EQ(taken, 5u);
  EXPECT_FALSE(elsewhere);
}

class TraverseTreeTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // More files than a short traversal hands back, so folders are read both by the calling
    // thread as it comes to them and ahead by the working threads.
    for (int f = 0; f < 24; ++f)
      for (int n = 0; n < 60; ++n) {
        const std::string folder = "notes/f" + std::to_string(f) + (n % 3 == 0 ? "/deep/er" : "");
        write_file(root() / folder / ("n" + std::to_string(n) + ".md"), "text\n");
      }
    write_file(root() / "top.md", "text\n");
  }
};

// The files of a walk read on the threads come back in the order of the drive's walk, each
// with its drive path and disk path, for the owner and for an app whose rules name a folder
// and a file inside it (whose standing is then worked out from its path).
TEST_F(TraverseTreeTest, WalksInTheDrivesOrder) {
  const FileFilter filter;
  access::AppRights rights{"scout", "Scout", {*vpath::parse("/notes")}, {*vpath::parse("/notes/f3/n5.md")}};
  for (const Access& access : {Access::owner(), Access::of_app(rights)}) {
    auto files = candidate_files(drive(), access, VPath(), nullptr, filter, Sort::Path, false);
    ASSERT_TRUE(files);
    std::vector<std::string> expected;
    for (const auto& item : *files) expected.push_back(item.path.str());
    ASSERT_GE(expected.size(), 24u * 60u - 1);
    for (const unsigned threads : {1u, 2u, 8u}) {
      for (const std::size_t stop_at : {expected.size(), std::size_t{50}}) {
        auto tree = candidate_tree(drive(), access, VPath(), nullptr, filter, false, false, false);
        ASSERT_TRUE(tree);
        std::vector<std::string> walked;
        Traversal<CandidateTree::Entry, std::string> traversal(
            threads,
            [&](CandidateTree::Entry& entry) {
              EXPECT_EQ(entry.item.real, drive().os_path(entry.item.path));
              return entry.item.path.str();
            },
            [&](CandidateTree::Entry& entry, std::string& path) {
              EXPECT_EQ(path, entry.item.path.str());
              walked.push_back(path);
              return walked.size() < stop_at;
            });
        traversal.run(*tree);
        EXPECT_EQ(walked, std::vector<std::string>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(stop_at)))
            << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace pemrik_core::walk
