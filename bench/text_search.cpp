// Text search over a generated drive folder of 50,000 files (about 520 MB), beside ripgrep
// (`rg -S -F` for the plain-text pattern, `rg -S` for the regular expression) in the same run,
// from a warm page cache, the sides interleaved over several rounds (the order turning each
// round) and compared by their medians. Pemrik's search tool runs over the drive for its
// owner and counts every matching line of every file (the count output, which reads all
// files); ripgrep prints every matching line of the same folder into a pipe that the
// benchmark drains. Both use the same number of threads: Pemrik's working threads and
// `rg -j` with that number. Prints Pemrik's time over ripgrep's for each pattern, for an AI
// app allowed the notes with one note denied (access decided along the walk), for the search
// engine alone fed by a lazy walk (no access checks or text targets), and for the grep
// tool's default answer (the first 100 matching lines, rendered): for common words beside
// `rg WORD | head -100`, and for rare patterns (a few dozen lines in all, so every file is
// read) beside all of ripgrep's lines. `--corpus_mb=N` sets the corpus's size,
// `--corpus_dir=DIR` keeps it there for the next run, `--rounds=N` the rounds.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/format/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "rounds.hpp"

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
#include <utility>
#include <string>
#include <string_view>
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
// The corpus's whole size (`--corpus_mb=N`, about 520 MB by default) and a folder it is kept in
// between runs (`--corpus_dir=DIR`: made there when missing, reused and left in place when
// there), for profiling one side without making the corpus again.
std::size_t corpus_bytes = 520ull << 20;
std::optional<fs::path> kept_corpus;
constexpr int kFolders = 50;
const std::string kLiteral = "boarding pass";
const std::string kRegex = "flight|airfare|boarding pass";
int rounds = 5;  // `--rounds=N`
// Words of two letters, each found in about one line in ten; the first is `common_word`.
std::vector<std::string> common_words;
std::string common_word;
// Patterns found in a few dozen lines in all, so that the grep tool's default answer (the
// first 100 matching lines) reads every file: a literal in any case, a literal whose capital
// makes it match case, and a regular expression.
struct Rare {
  std::string pattern;
  bool regex;
};
const std::vector<Rare> kRarePatterns = {
    {"passport renewal", false}, {"Passport", false}, {"passport (renewal|number)", true}};

void make_corpus() {
  if (kept_corpus) {
    corpus = *kept_corpus / "Pemrik";
  } else {
    std::string name = (fs::temp_directory_path() / "pemrik-bench-XXXXXX").string();
    corpus = fs::path(mkdtemp(name.data())) / "Pemrik";
  }
  const bool reuse = kept_corpus && fs::exists(corpus / "notes");
  auto made = reuse ? pemrik_core::Drive::open(corpus) : pemrik_core::Drive::create(corpus);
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
    if (common_words.size() < 3 && word.size() == 2 && word[0] >= 'a') common_words.push_back(word);
  }
  common_word = common_words.front();
  if (reuse) return;  // the common word is drawn before the files' text
  const std::vector<std::string> rare = {"flight", "airfare", "boarding pass", "Flight", "BOARDING PASS"};
  std::string text;
  const std::size_t file_bytes = corpus_bytes / kFiles;
  for (int f = 0; f < kFiles; ++f) {
    text.clear();
    while (text.size() < file_bytes) {
      const int count = 3 + static_cast<int>(random() % 14);
      for (int w = 0; w < count; ++w) {
        if (w) text += ' ';
        text += random() % 5000 == 0 ? rare[random() % rare.size()] : words[random() % words.size()];
      }
      text += '\n';
    }
    // One file in 2,500 holds the rare patterns (no random draw, so the rest is unchanged).
    if (f % 2500 == 7) text += "Passport renewal due\npassport number on file\n";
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

GrepOptions count_options(const std::string& pattern, bool regex) {
  GrepOptions options;
  options.pattern = pattern;
  options.regex = regex;
  options.output = GrepOutput::Count;
  return options;
}

// The search tool itself, as the MCP server calls it for the drive's owner or an app.
std::optional<double> pemrik(const GrepOptions& options, bool for_app) {
  const pemrik_core::Access access = for_app ? app_access() : pemrik_core::Access::owner();
  auto result = pemrik_core::search::grep(*drive, access, options);
  if (!result) return std::nullopt;
  return static_cast<double>(result->lines_matched);
}

// The grep tool's default answer: the first 100 matching lines (at most 10 of a file), as the
// AI app reads them.
std::optional<double> default_answer(const std::string& pattern = common_word, bool regex = false) {
  GrepOptions options;
  options.pattern = pattern;
  options.regex = regex;
  auto result = pemrik_core::search::grep(*drive, pemrik_core::Access::owner(), options);
  if (!result) return std::nullopt;
  const std::string shown = pemrik_core::format::grep(*result);
  benchmark::DoNotOptimize(shown.data());
  return static_cast<double>(result->matches.size());
}

// The search alone over a lazy walk of the folder, without the drive's access checks.
std::optional<double> engine(const GrepOptions& options) {
  auto run = pemrik_core::search::GrepRun::start(options);
  Walker walker(corpus / "notes");
  auto done = pemrik_core::search::search_files(*run, [&] { return walker.next(); });
  if (!done) return std::nullopt;
  return static_cast<double>(run->result().lines_matched);
}

// ripgrep's lines into a pipe, all of them or (`most`) only the first ones, after which the
// pipe is closed as `| head` does.
std::optional<double> ripgrep(const std::string& pattern, bool regex, std::uint64_t most = 0) {
  const std::string command = "rg --no-config -j " + std::to_string(threads()) + " -S " +
                              std::string(regex ? "" : "-F ") + "-e '" + pattern + "' '" + corpus.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  static char buffer[1 << 16];
  std::uint64_t lines = 0;
  if (most > 0) {
    while (lines < most && fgets(buffer, sizeof buffer, pipe))
      if (std::strchr(buffer, '\n')) ++lines;
  } else {
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) lines += std::count(buffer, buffer + got, '\n');
  }
  pclose(pipe);
  return static_cast<double>(lines);
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flags are taken out before the benchmark library reads the rest.
  int kept_args = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--corpus_mb="))
      corpus_bytes = std::stoull(std::string(arg.substr(12))) << 20;
    else if (arg.starts_with("--rounds="))
      rounds = std::max(1, std::stoi(std::string(arg.substr(9))));
    else if (arg.starts_with("--corpus_dir="))
      kept_corpus = fs::absolute(std::string(arg.substr(13)));
    else
      argv[kept_args++] = argv[i];
  }
  argc = kept_args;
  if (std::system("command -v rg >/dev/null") != 0) {
    std::fprintf(stderr, "ripgrep (rg) is not installed; nothing to compare with\n");
    return 1;
  }
  make_corpus();
  // Warm the page cache with one pass of each tool.
  (void)std::system(("rg --no-config -c -F warmup '" + corpus.string() + "' >/dev/null").c_str());
  (void)pemrik(count_options("warmup", false), false);
  const GrepOptions literal = count_options(kLiteral, false), regex = count_options(kRegex, true);
  std::vector<bench_rounds::CountedSide> sides = {
      {"pemrik literal", [&] { return pemrik(literal, false); }},
      {"rg literal", [] { return ripgrep(kLiteral, false); }},
      {"pemrik regex", [&] { return pemrik(regex, false); }},
      {"rg regex", [] { return ripgrep(kRegex, true); }},
      {"app literal", [&] { return pemrik(literal, true); }},
      {"app regex", [&] { return pemrik(regex, true); }},
      {"engine literal", [&] { return engine(literal); }},
      {"engine regex", [&] { return engine(regex); }},
      {"pemrik first 100", [] { return default_answer(); }},
      {"rg first 100", [] { return ripgrep(common_word, false, 100); }},
  };
  // The grep tool's default answer for the rare patterns beside all of ripgrep's lines, and
  // for the common words beside ripgrep's first 100.
  for (std::size_t i = 0; i < kRarePatterns.size(); ++i) {
    const Rare& rare = kRarePatterns[i];
    sides.push_back({"pemrik rare " + std::to_string(i), [&rare] { return default_answer(rare.pattern, rare.regex); }});
    sides.push_back({"rg rare " + std::to_string(i), [&rare] { return ripgrep(rare.pattern, rare.regex); }});
  }
  for (std::size_t i = 1; i < common_words.size(); ++i) {
    const std::string& word = common_words[i];
    sides.push_back({"pemrik common " + std::to_string(i), [&word] { return default_answer(word); }});
    sides.push_back({"rg common " + std::to_string(i), [&word] { return ripgrep(word, false, 100); }});
  }
  auto medians = bench_rounds::run_sides_in_turn(argc, argv, sides, rounds);
  const auto ms = [&](const std::string& key) { return medians[key] * 1e3; };
  const auto line = [&](const std::string& what, const std::string& ours, const std::string& theirs) {
    if (ms(theirs) > 0)
      std::printf("%-40s Pemrik %.1f ms, ripgrep %.1f ms: Pemrik/ripgrep %.2f\n", what.c_str(), ms(ours), ms(theirs),
                  ms(ours) / ms(theirs));
  };
  std::printf("threads: Pemrik %u, ripgrep -j %u; medians of %d interleaved rounds\n", threads(), threads(), rounds);
  line("literal", "pemrik literal", "rg literal");
  line("regex", "pemrik regex", "rg regex");
  line("literal, an app with one note denied", "app literal", "rg literal");
  line("regex, an app with one note denied", "app regex", "rg regex");
  line("literal, the search alone (lazy walk)", "engine literal", "rg literal");
  line("regex, the search alone (lazy walk)", "engine regex", "rg regex");
  line("first 100 lines of \"" + common_word + "\" (| head -100)", "pemrik first 100", "rg first 100");
  for (std::size_t i = 1; i < common_words.size(); ++i)
    line("first 100 lines of \"" + common_words[i] + "\" (| head -100)", "pemrik common " + std::to_string(i),
         "rg common " + std::to_string(i));
  for (std::size_t i = 0; i < kRarePatterns.size(); ++i)
    line("grep tool, rare " + std::string(kRarePatterns[i].regex ? "regex" : "literal") + " \"" +
             kRarePatterns[i].pattern + "\"",
         "pemrik rare " + std::to_string(i), "rg rare " + std::to_string(i));
  drive.reset();
  if (!kept_corpus) fs::remove_all(corpus.parent_path());
  return 0;
}
