// Imports killed with SIGKILL at random moments, each followed by two more runs, end to end
// through the pemrik-import driver: after the first of them the drive holds exactly what an
// import that was never stopped writes (each item once, no second copy under another name,
// nothing half written, no temporary file left), and the second changes nothing.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& fixtures() { return fixtures_of("make_bounds_fixtures.py"); }

constexpr int kKills = 30;
constexpr int kAtOnce = 5;

// The documents and files of the vaults, by path, with their bytes only.
std::map<std::string, FileState> vault_files(const fs::path& root) {
  std::map<std::string, FileState> out;
  for (const auto& [path, state] : snapshot(root))
    if (!path.starts_with(".pemrik/")) out[path] = FileState{state.bytes, 0};
  return out;
}

// Files anywhere in the drive that only a write cut short leaves.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with(".pemrik-new-") || name.ends_with(".tmp") || name.ends_with(".partial") ||
        name.ends_with(".pemrik-partial") || name.ends_with(".writing"))
      out.push_back(item.path().lexically_relative(root).string());
  }
  return out;
}

class KilledImports : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
protected:
  std::vector<std::string> args(const fs::path& drive) const {
    return {PEMRIK_IMPORT_EXE, "--drive", drive.string(), "--connector", GetParam().first,
            (fixtures() / GetParam().second).string()};
  }
  TempFolder folder_;
};

TEST_P(KilledImports, RunAgainEachItemIsWrittenOnceWholeAndAThirdRunChangesNothing) {
  // A run never stopped, timed: the kills fall anywhere within its length.
  const fs::path whole_drive = folder_.path() / "whole";
  // The exports are made (once per build tree) before the clock starts: only the import is
  // timed, or a fresh tree's first run stretches every round below.
  const auto whole_args = args(whole_drive);
  const auto start = std::chrono::steady_clock::now();
  const auto whole = run(whole_args);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(json::parse(whole.out)["warnings"], json::array());
  const auto expected = vault_files(whole_drive);
  ASSERT_GT(expected.size(), 20u);

  // Rounds run a few at a time, each on a drive of its own: an import spends most of its time
  // waiting for its writes to reach the disk, so rounds side by side keep the test short.
  std::mt19937 random(std::random_device{}());
  const auto one_round = [&](int round, int delay) {
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) + " ms");
    const fs::path drive = folder_.path() / ("round-" + std::to_string(round));
    const pid_t pid = start_quietly(args(drive));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const auto again = run(args(drive));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(json::parse(again.out)["warnings"], json::array());
    const auto got = vault_files(drive);
    EXPECT_EQ(differences(expected, got), std::vector<std::string>{});
    EXPECT_EQ(leftovers(drive), std::vector<std::string>{});

    const auto before = snapshot(drive);
    const auto third = run(args(drive));
    ASSERT_EQ(third.status, 0) << third.err;
    const auto report = json::parse(third.out);
    EXPECT_EQ(report["added"], 0);
    EXPECT_EQ(report["updated"], 0);
    std::vector<std::string> changed;
    for (const auto& difference : differences(before, snapshot(drive)))
      if (difference.find(".pemrik/") == std::string::npos) changed.push_back(difference);
    EXPECT_EQ(changed, std::vector<std::string>{});
    fs::remove_all(drive);
  };
  for (int first = 0; first < kKills && !HasFailure(); first += kAtOnce) {
    std::vector<std::thread> rounds;
    for (int round = first; round < std::min(first + kAtOnce, kKills); ++round)
      rounds.emplace_back(one_round, round, std::uniform_int_distribution<int>(0, static_cast<int>(took.count()))(random));
    for (auto& running : rounds) running.join();
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, KilledImports,
                         ::testing::Values(std::pair{"chatgpt", "chatgpt-many.zip"},
                                           std::pair{"takeout", "takeout-many.zip"},
                                           std::pair{"whatsapp", "whatsapp-many.zip"}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
