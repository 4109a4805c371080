// Counting over a generated drive of 30,000 day logs (about 60 MB): the tally tool counting
// the lines that hold a word, beside the grep tool's count output for the same word over the
// same files and `rg -c` (as many threads as Pemrik's, started directly and its counts added
// up), in the same run from a warm page cache, the three interleaved over several rounds and
// compared by their medians, with their quartiles and the load. The tally and the search run
// in this process, as the MCP server runs them; ripgrep's process start is a millisecond or
// two of its time. Prints the tally's time over the search's and over ripgrep's.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace pemrik_core;

namespace {

fs::path folder;
std::optional<Drive> corpus_drive;
constexpr int kFiles = 30'000;
constexpr int kRounds = 5;
const std::string kWord = "flight";

void make_corpus() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-XXXXXX").string();
  folder = mkdtemp(name.data());
  corpus_drive.emplace(*Drive::create(folder / "Pemrik"));
  std::mt19937 random(11);
  const auto& words = bench_support::vocabulary();
  const std::vector<std::string> rare = {"flight", "boarding pass", "Flight"};
  const std::vector<std::string> people = {"Ana", "Ben", "Chloe", "Dev"};
  const fs::path notes = corpus_drive->root() / "personal" / "chats";
  for (int f = 0; f < kFiles; ++f) {
    std::string text;
    int day = 1;
    while (text.size() < 2'000) {
      if (text.size() % 5 == 0) text += "## Monday " + std::to_string(day++ % 28 + 1) + " March 2024\n";
      text += "- 09:" + std::to_string(10 + random() % 50) + " \u00B7 **" + people[random() % people.size()] + "**: ";
      const int count = 3 + static_cast<int>(random() % 14);
      for (int w = 0; w < count; ++w) {
        if (w) text += ' ';
        text += random() % 400 == 0 ? rare[random() % rare.size()] : words[random() % words.size()];
      }
      text += '\n';
    }
    const fs::path sub = notes / ("chat" + std::to_string(f % 100));
    if (f < 100) fs::create_directories(sub);
    std::ofstream(sub / ("2024-" + std::to_string(f) + ".md"), std::ios::binary) << text;
  }
}

unsigned threads() { return std::min(std::max(1u, std::thread::hardware_concurrency()), 12u); }

std::optional<double> tally_side() {
  tally::TallyOptions options;
  options.path = *vpath::parse("/");
  options.pattern = kWord;
  options.count = tally::Unit::Lines;
  auto result = tally::tally(*corpus_drive, Access::owner(), options);
  if (!result) return std::nullopt;
  return static_cast<double>(result->counted);
}

std::optional<double> grep_side() {
  search::GrepOptions options;
  options.pattern = kWord;
  options.output = search::GrepOutput::Count;
  auto result = search::grep(*corpus_drive, Access::owner(), options);
  if (!result) return std::nullopt;
  return static_cast<double>(result->lines_matched);
}

// ripgrep started directly (no shell), its per-file counts read from a pipe and added up.
std::optional<double> ripgrep_side() {
  const auto run = bench_support::run_child_process({"rg", "--no-config", "-j", std::to_string(threads()), "-c", "-S",
                                                     "-F", "-e", kWord, corpus_drive->root().string()},
                                                    bench_support::ChildOutput::Kept);
  if (run.status != 0) return std::nullopt;
  double lines = 0;
  for (std::size_t at = 0; (at = run.output.find(':', at)) != std::string::npos; ++at)
    lines += std::atof(run.output.c_str() + at + 1);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (bench_support::run_child_process({"rg", "--version"}, true).status != 0) {
    std::fprintf(stderr, "ripgrep (rg) is not installed; nothing to compare with\n");
    return 1;
  }
  make_corpus();
  (void)ripgrep_side();
  (void)grep_side();
  const std::vector<bench_rounds::CountedSide> sides = {{"tally", tally_side}, {"grep count", grep_side}, {"rg -c", ripgrep_side}};
  const std::string load_before = bench_rounds::load_now();
  auto spreads = bench_rounds::run_sides_in_rounds(argc, argv, sides, kRounds);
  const double tally_ms = spreads["tally"].median * 1e3, grep_ms = spreads["grep count"].median * 1e3,
               rg_ms = spreads["rg -c"].median * 1e3;
  std::printf("%d files, medians (quartiles) of %d interleaved rounds; %s before, %s after\n", kFiles, kRounds,
              load_before.c_str(), bench_rounds::load_now().c_str());
  for (const auto& [side, spread] : spreads)
    std::printf("  %-10s %.1f ms (%.1f-%.1f)\n", side.c_str(), spread.median * 1e3, spread.low * 1e3, spread.high * 1e3);
  if (grep_ms > 0 && rg_ms > 0)
    std::printf("tally/grep count %.2f, tally/rg -c %.2f (grep count/rg -c %.2f)\n", tally_ms / grep_ms,
                tally_ms / rg_ms, grep_ms / rg_ms);
  corpus_drive.reset();
  fs::remove_all(folder);
  return 0;
}
