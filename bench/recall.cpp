// Passage recall over a generated drive of 5,000 notes and day logs (about 50 MB), beside
// one full text search of the same files in the same run (the grep tool's count output),
// from a warm page cache, the two interleaved over several rounds and compared by their
// medians. Recall reads every file once and scores every passage holding a key, then reads
// the files of its best candidates again for their text; the search counts every matching
// line of every file. Prints recall's time over the search's time. PEMRIK_RECALL_ROUNDS sets
// the number of rounds (7), for a profile of many recalls.
//
// With PEMRIK_RECALL_ANSWERS naming a file, it writes there the rendered answers of several
// questions over the same corpus (the whole tree, date bounds with a small limit and budget,
// one folder) instead, so that two builds' answers can be compared byte for byte.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/render/recall.hpp"
#include "pemrik_core/search/search.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pemrik_core;

namespace {

using bench_support::median;

fs::path folder;
std::optional<Drive> corpus_drive;
constexpr int kFiles = 5'000;
const std::string kQuestion = "which flight and boarding pass did I book";
const std::string kPattern = "flight|boarding pass|book";
int rounds = 7;  // PEMRIK_RECALL_ROUNDS may ask for more
std::vector<double> recall_times, search_times;

void make_corpus() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-XXXXXX").string();
  folder = mkdtemp(name.data());
  corpus_drive.emplace(*Drive::create(folder / "Pemrik"));
  std::mt19937 random(7);
  const auto& words = bench_support::vocabulary();
  const std::vector<std::string> rare = {"flight", "boarding pass", "booked", "Flights", "booking"};
  auto sentence = [&] {
    std::string s;
    const int count = 3 + static_cast<int>(random() % 14);
    for (int w = 0; w < count; ++w) {
      if (w) s += ' ';
      s += random() % 3000 == 0 ? rare[random() % rare.size()] : words[random() % words.size()];
    }
    return s;
  };
  const fs::path notes = corpus_drive->root() / "personal" / "notes";
  for (int f = 0; f < kFiles; ++f) {
    std::string text;
    const bool log = f % 2 == 0;
    int day = 1;
    while (text.size() < 10'000) {
      if (log && text.size() % 7 == 0) text += "## Monday " + std::to_string(day++ % 28 + 1) + " March 2024\n";
      text += log ? "- 09:15 · **Ana**: " + sentence() + "\n" : sentence() + "\n";
      if (!log && random() % 4 == 0) text += "\n";
    }
    const fs::path sub = notes / ("folder" + std::to_string(f % 50));
    fs::create_directories(sub);
    std::ofstream(sub / ("note" + std::to_string(f) + ".md"), std::ios::binary) << text;
  }
}

void recall_bench(benchmark::State& state) {
  recall::RecallOptions options;
  options.query = kQuestion;
  options.path = *vpath::parse("/personal");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = recall::recall(*corpus_drive, Access::owner(), options);
    recall_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    state.counters["passages"] = static_cast<double>(result->searched);
    state.counters["matched"] = static_cast<double>(result->matched);
  }
}

void search_bench(benchmark::State& state) {
  search::GrepOptions options;
  options.pattern = kPattern;
  options.regex = true;
  options.path = *vpath::parse("/personal");
  options.output = search::GrepOutput::Count;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = search::grep(*corpus_drive, Access::owner(), options);
    search_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    state.counters["lines"] = static_cast<double>(result->lines_matched);
  }
}

// Every answer of every question and variant, rendered; false when a recall fails.
bool write_answers(const char* file) {
  const auto& words = bench_support::vocabulary();
  const std::vector<std::string> questions = {kQuestion, "\"boarding pass\" flights", words[10] + " " + words[200],
                                              "what did Ana say about " + words[42], "booking|" + words[7]};
  // The notes are dated by their files' times: the same in every run.
  for (const auto& entry : fs::recursive_directory_iterator(corpus_drive->root() / "personal"))
    if (entry.is_regular_file())
      fs::last_write_time(entry.path(), std::chrono::file_clock::from_sys(
                                            std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2024} / 3 / 9}}));
  std::ofstream out(file, std::ios::binary);
  for (const auto& question : questions) {
    recall::RecallOptions whole, bounded, folder;
    whole.query = bounded.query = folder.query = question;
    whole.path = bounded.path = *vpath::parse("/personal");
    bounded.after = std::chrono::year{2024} / 3 / 5;
    bounded.before = std::chrono::year{2024} / 3 / 20;
    bounded.limit = 7;
    bounded.max_tokens = 600;
    folder.path = *vpath::parse("/personal/notes/folder3");
    for (const auto* options : {&whole, &bounded, &folder}) {
      auto result = recall::recall(*corpus_drive, Access::owner(), *options);
      if (!result) return false;
      out << "== " << question << " in " << options->path.str() << "\n" << render::recall(*result) << "\n";
    }
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  make_corpus();
  if (const char* answers = std::getenv("PEMRIK_RECALL_ANSWERS")) {
    const bool written = write_answers(answers);
    corpus_drive.reset();
    fs::remove_all(folder);
    return written ? 0 : 1;
  }
  if (const char* asked = std::getenv("PEMRIK_RECALL_ROUNDS")) rounds = std::max(1, std::atoi(asked));
  // The sides interleaved, their order turning each round.
  for (int round = 1; round <= rounds; ++round) {
    const std::string suffix = "/round " + std::to_string(round);
    const auto add = [&](const char* name, void (*side)(benchmark::State&)) {
      benchmark::RegisterBenchmark((name + suffix).c_str(), side)->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    if (round % 2) {
      add("recall", recall_bench);
      add("text search", search_bench);
    } else {
      add("text search", search_bench);
      add("recall", recall_bench);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto recall = bench_rounds::quartiles(recall_times), search = bench_rounds::quartiles(search_times);
  if (search.median > 0)
    std::printf("recall %.1f ms (%.1f-%.1f), text search %.1f ms (%.1f-%.1f) (medians and quartiles of %d interleaved "
                "rounds; %s): recall/search %.2f\n",
                recall.median * 1e3, recall.low * 1e3, recall.high * 1e3, search.median * 1e3, search.low * 1e3,
                search.high * 1e3, rounds, bench_rounds::load_now().c_str(), recall.median / search.median);
  corpus_drive.reset();
  fs::remove_all(folder);
  return 0;
}
