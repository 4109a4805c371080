// Text search over a generated drive folder of 50,000 files (about 520 MB), beside ripgrep
// (`rg -S -F` for the plain-text pattern, `rg -S` for the regular expression) in the same run,
// from a warm page cache. Pemrik's search tool runs over the drive for its owner and counts
// every matching line of every file (the count output, which reads all files); ripgrep
// prints every matching line of the same folder into a pipe that the benchmark drains.
// Both use the same number of threads: Pemrik's reading threads (the cores, at most 12,
// ripgrep's own default) and `rg -j` with that number. Prints the ratio of the two times for
// each pattern, that of the tool for an AI app allowed the notes with one note denied (access
// decided along the walk), and that of the search engine alone fed by a lazy walk (no access
// checks or text targets).
#include "pemrik_core/drive.hpp"
#include "pemrik_core/search/search.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using pemrik_core::search::GrepCandidate;
using pemrik_core::search::GrepOptions;
using pemrik_core::search::GrepOutput;

namespace {

fs::path corpus;  // the drive folder
std::optional<pemrik_core::Drive> drive;
constexpr int kFiles = 50'000;
constexpr int kFolders = 50;
const std::string kLiteral = "boarding pass";
const std::string kRegex = "flight|airfare|boarding pass";
std::map<std::string, double> seconds;  // mean time of each benchmark

void make_corpus() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-XXXXXX").string();
  corpus = fs::path(mkdtemp(name.data())) / "Pemrik";
  auto made = pemrik_core::Drive::create(corpus);
  if (!made) {
    std::fprintf(stderr, "could not make a drive: %s\n", made.error().message().c_str());
    std::exit(1);
  }
  drive.emplace(*made);
  std::mt19937 random(42);
  std::vector<std::string> words;
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    const int length = 2 + static_cast<int>(random() % 9);
    for (int k = 0; k < length; ++k) word += letters[random() % 26];
    if (random() % 10 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    words.push_back(word);
  }
  const std::vector<std::string> rare = {"flight", "airfare", "boarding pass", "Flight", "BOARDING PASS"};
  std::string text;
  for (int f = 0; f < kFiles; ++f) {
    text.clear();
    while (text.size() < 10'400) {
      const int count = 3 + static_cast<int>(random() % 14);
      for (int w = 0; w < count; ++w) {
        if (w) text += ' ';
        text += random() % 5000 == 0 ? rare[random() % rare.size()] : words[random() % words.size()];
      }
      text += '\n';
    }
    const fs::path folder = corpus / "notes" / ("folder" + std::to_string(f % kFolders));
    if (f < kFolders) fs::create_directories(folder);
    std::ofstream(folder / ("note" + std::to_string(f) + ".md"), std::ios::binary) << text;
  }
}

// The files below the corpus one at a time, each folder's names in byte order and a
// folder's contents right after it, as the drive walk gives them.
class Walker {
public:
  explicit Walker(const fs::path& root) : root_(root.native().size()) { enter(root); }

  std::optional<GrepCandidate> next() {
    while (!stack_.empty()) {
      auto& top = stack_.back();
      if (top.at == top.names.size()) {
        stack_.pop_back();
        continue;
      }
      const auto& [name, is_folder] = top.names[top.at++];
      fs::path path = top.folder / name;
      if (is_folder) {
        enter(path);
        continue;
      }
      auto vpath = *pemrik_core::vpath::parse(std::string_view(path.native()).substr(root_));
      return GrepCandidate{std::move(vpath), std::move(path), std::nullopt};
    }
    return std::nullopt;
  }

private:
  struct Level {
    fs::path folder;
    std::vector<std::pair<std::string, bool>> names;
    std::size_t at = 0;
  };
  void enter(const fs::path& folder) {
    Level level{folder, {}, 0};
    for (const auto& entry : fs::directory_iterator(folder))
      level.names.emplace_back(entry.path().filename().native(), entry.is_directory());
    std::sort(level.names.begin(), level.names.end());
    stack_.push_back(std::move(level));
  }
  std::size_t root_;
  std::vector<Level> stack_;
};

unsigned threads() { return std::min(std::max(1u, std::thread::hardware_concurrency()), 12u); }

pemrik_core::Access app_access() {
  pemrik_core::access::AppRights rights{"bench", "Bench", {*pemrik_core::vpath::parse("/notes")},
                                        {*pemrik_core::vpath::parse("/notes/folder7/note7.md")}};
  return pemrik_core::Access::of_app(std::move(rights));
}

// The search tool itself, as the MCP server calls it for the drive's owner or an app.
void pemrik(benchmark::State& state, const std::string& key, const std::string& pattern, bool regex,
            bool for_app) {
  GrepOptions options;
  options.pattern = pattern;
  options.regex = regex;
  options.output = GrepOutput::Count;
  const pemrik_core::Access access = for_app ? app_access() : pemrik_core::Access::owner();
  std::uint64_t lines = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = pemrik_core::search::grep(*drive, access, options);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    lines = result->lines_matched;
  }
  state.counters["lines"] = static_cast<double>(lines);
  seconds[key] = total / static_cast<double>(state.iterations());
}

// The search alone over a lazy walk of the folder, without the drive's access checks.
void engine(benchmark::State& state, const std::string& key, const std::string& pattern, bool regex) {
  GrepOptions options;
  options.pattern = pattern;
  options.regex = regex;
  options.output = GrepOutput::Count;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto run = pemrik_core::search::GrepRun::start(options);
    Walker walker(corpus / "notes");
    auto done = run->search_each([&] { return walker.next(); }, nullptr);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
  }
  seconds[key] = total / static_cast<double>(state.iterations());
}

void ripgrep(benchmark::State& state, const std::string& key, const std::string& pattern, bool regex) {
  const std::string command = "rg --no-config -j " + std::to_string(threads()) + " -S " + std::string(regex ? "" : "-F ") + "-e '" + pattern + "' '" +
                              corpus.string() + "'";
  std::uint64_t lines = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("rg could not be started");
      return;
    }
    static char buffer[1 << 16];
    std::size_t got;
    lines = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) lines += std::count(buffer, buffer + got, '\n');
    pclose(pipe);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["lines"] = static_cast<double>(lines);
  seconds[key] = total / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v rg >/dev/null") != 0) {
    std::fprintf(stderr, "ripgrep (rg) is not installed; nothing to compare with\n");
    return 1;
  }
  make_corpus();
  // Warm the page cache with one pass of each tool.
  (void)std::system(("rg --no-config -c -F warmup '" + corpus.string() + "' >/dev/null").c_str());
  {
    GrepOptions options;
    options.pattern = "warmup";
    options.output = GrepOutput::Count;
    (void)pemrik_core::search::grep(*drive, pemrik_core::Access::owner(), options);
  }
  benchmark::RegisterBenchmark("pemrik/literal", pemrik, "pemrik literal", kLiteral, false, false)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("rg -S -F/literal", ripgrep, "rg literal", kLiteral, false)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pemrik/regex", pemrik, "pemrik regex", kRegex, true, false)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pemrik app/literal", pemrik, "app literal", kLiteral, false, true)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pemrik app/regex", pemrik, "app regex", kRegex, true, true)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("engine/literal", engine, "engine literal", kLiteral, false)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("engine/regex", engine, "engine regex", kRegex, true)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("rg -S/regex", ripgrep, "rg regex", kRegex, true)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ratio = [](const char* what) {
    const double ours = seconds[std::string("pemrik ") + what], theirs = seconds[std::string("rg ") + what];
    if (theirs > 0)
      std::printf("%-8s Pemrik %.1f ms, ripgrep %.1f ms: %.2f times ripgrep's time\n", what, ours * 1e3,
                  theirs * 1e3, ours / theirs);
  };
  std::printf("threads: Pemrik %u reading threads, ripgrep -j %u\n", threads(), threads());
  ratio("literal");
  ratio("regex");
  for (const char* what : {"literal", "regex"})
    std::printf("%-8s for an app with one note denied: %.1f ms, %.2f times ripgrep's time\n", what,
                seconds[std::string("app ") + what] * 1e3,
                seconds[std::string("app ") + what] / seconds[std::string("rg ") + what]);
  for (const char* what : {"literal", "regex"})
    std::printf("%-8s the search alone over a lazy walk: %.1f ms, %.2f times ripgrep's time\n", what,
                seconds[std::string("engine ") + what] * 1e3,
                seconds[std::string("engine ") + what] / seconds[std::string("rg ") + what]);
  drive.reset();
  fs::remove_all(corpus.parent_path());
  return 0;
}
