// Text search over a generated drive folder of 50,000 files (about 520 MB), beside ripgrep
// (`rg -S -F` for plain text, `rg -S` for regular expressions) in the same run, from a warm
// page cache, the sides interleaved over several rounds (the order turning each round) and
// compared by their medians, with their quartiles and the machine's load. Each side is a
// process started by this benchmark (Pemrik's search runs in a child of this program, which
// opens the drive, searches and prints its answer), and both print the same answer into a
// pipe that the benchmark drains:
//   - every matching line of a common word and of a common regular expression (Pemrik's
//     lines output with no cap, rendered as the grep tool renders it) beside `rg -n
//     --heading` printing them, the two counts of lines compared;
//   - the grep tool's default answer for rare patterns (a few dozen lines in all, so every
//     file is read and every line is shown) beside all of ripgrep's lines;
//   - the count output (every matching line of every file counted) beside `rg -c`, for the
//     drive's owner (also of an accented word, and of accented and Cyrillic alternatives), for
//     an AI app allowed the notes with one note denied (access decided along the walk), and
//     for the search engine alone fed by a lazy walk (no access checks or text targets).
// Both use the same number of threads: Pemrik's working threads and `rg -j` with that number.
// `--corpus_mb=N` sets the corpus's size, `--corpus_dir=DIR` keeps it there for the next run,
// `--rounds=N` the rounds.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/render/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using pemrik_core::search::GrepCandidate;
using pemrik_core::search::GrepOptions;
using pemrik_core::search::GrepOutput;

namespace {

fs::path corpus;  // the drive folder
constexpr int kFiles = 50'000;
// The corpus's whole size (`--corpus_mb=N`, about 520 MB by default) and a folder it is kept in
// between runs (`--corpus_dir=DIR`: made there when missing, reused and left in place when
// there), for profiling one side without making the corpus again.
std::size_t corpus_bytes = 520ull << 20;
std::optional<fs::path> kept_corpus;
constexpr int kFolders = 50;
int rounds = 5;  // `--rounds=N`

// A pattern and whether it is a regular expression.
struct Pattern {
  std::string text;
  bool regex;
};
// Counted in every file: a literal of two words and an alternation.
const Pattern kLiteral{"boarding pass", false};
const Pattern kRegex{"flight|airfare|boarding pass", true};
// Found in a line in a hundred or so, as an everyday word is: every matching line printed.
const std::vector<Pattern> kCommon = {{"meeting", false}, {R"(\b[A-Z]\w+ing\b)", true}};
// Found in a few dozen lines in all, so that the grep tool's default answer (the first 100
// matching lines) reads every file and shows every line: a literal in any case, a literal whose
// capital makes it match case, and two regular expressions.
const std::vector<Pattern> kRare = {{"passport renewal", false},
                                    {"Passport", false},
                                    {"passport (renewal|number)", true},
                                    {R"(\bpassport \w+ on\b)", true}};

// Everyday words put in place of some of the made-up ones: words ending in "ing", some with
// a capital.
const std::vector<std::string> kEveryday = {"meeting", "Meeting", "morning", "Morning", "evening", "Booking",
                                            "Thinking", "nothing", "Something", "going", "Reading", "working"};

// Accented and Cyrillic words, in a few lines in a thousand.
const std::vector<std::string> kAccented = {"café",  "Café",  "ärger", "Ärger", "naïve", "señor",   "Señor",
                                            "crème", "über",  "déjà",  "niño",  "встреча", "Встреча", "Москве"};
// Counted in every file: an accented word, and accented and Cyrillic alternatives.
const Pattern kAccentedLiteral{"café", false};
const Pattern kAccentedRegex{"ärger|café|москве", true};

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
  if (reuse) return;
  std::mt19937 random(42);
  // The everyday words come from a draw of their own, so the made-up text is the same.
  std::mt19937 everyday(9);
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
  // The accented and Cyrillic words are put in after some words, from a draw of their own and
  // not counted in a file's size, so the rest of the text and every other count are unchanged.
  std::mt19937 accents(13);
  std::string text;
  const std::size_t file_bytes = corpus_bytes / kFiles;
  for (int f = 0; f < kFiles; ++f) {
    text.clear();
    std::size_t added = 0;
    while (text.size() - added < file_bytes) {
      const int count = 3 + static_cast<int>(random() % 14);
      for (int w = 0; w < count; ++w) {
        if (w) text += ' ';
        const std::string& word = random() % 5000 == 0 ? rare[random() % rare.size()] : words[random() % words.size()];
        text += everyday() % 120 == 0 ? kEveryday[everyday() % kEveryday.size()] : word;
        if (accents() % 3000 == 0) {
          const std::string& accented = kAccented[accents() % kAccented.size()];
          text += ' ' + accented;
          added += 1 + accented.size();
        }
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

// What a Pemrik child does: `count` (the owner's count output), `app` (the same for an app),
// `engine` (the count over a lazy walk), `lines` (every matching line) or `answer` (the grep
// tool's default answer).
int run_child(const std::string& mode, const std::string& pattern, bool regex) {
  auto drive = pemrik_core::Drive::open(corpus);
  if (!drive) return 1;
  GrepOptions options;
  options.pattern = pattern;
  options.regex = regex;
  if (mode == "count" || mode == "app" || mode == "engine") options.output = GrepOutput::Count;
  if (mode == "lines") options.max_results = options.per_file = std::numeric_limits<std::uint64_t>::max();
  pemrik_core::search::GrepResult result;
  if (mode == "engine") {
    auto run = pemrik_core::search::GrepRun::start(options);
    if (!run) return 1;
    Walker walker(corpus / "notes");
    if (!pemrik_core::search::search_files(*run, [&] { return walker.next(); })) return 1;
    result = std::move(run->result());
  } else {
    auto found = pemrik_core::search::grep(*drive, mode == "app" ? app_access() : pemrik_core::Access::owner(), options);
    if (!found) return 1;
    result = std::move(*found);
  }
  const std::string shown = pemrik_core::render::grep(result);
  for (std::string_view rest = shown; !rest.empty();) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return 1;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The lines of a process's answer that are matching lines, "NUMBER:" at their start (ripgrep
// with --heading and -n, the grep tool's lines output), or its count line's first number.
double matching_lines(const std::string& answer) {
  double lines = 0;
  std::size_t at = 0;
  while (at < answer.size()) {
    std::size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    std::size_t digits = at;
    while (digits < end && answer[digits] >= '0' && answer[digits] <= '9') ++digits;
    if (digits > at && digits < end && answer[digits] == ':') ++lines;
    at = end + 1;
  }
  return lines;
}

// A side that prints its answer into a pipe; it answers the matching lines printed (or, with
// `counts`, the total of ripgrep's per-file counts, or the first number of Pemrik's count
// line), or nothing when it failed.
enum class Read { Lines, RipgrepCounts, PemrikCount };

std::optional<double> side(const std::vector<std::string>& command, Read read) {
  const auto run = bench_support::run_child_process(command, bench_support::ChildOutput::Kept);
  // ripgrep exits with 1 when nothing matched, which no pattern here does.
  if (run.status != 0) return std::nullopt;
  switch (read) {
    case Read::Lines: return matching_lines(run.output);
    case Read::RipgrepCounts: {
      double total = 0;
      for (std::size_t at = 0; (at = run.output.find(':', at)) != std::string::npos; ++at)
        total += std::atof(run.output.c_str() + at + 1);
      return total;
    }
    case Read::PemrikCount: {
      std::string digits;
      for (char c : run.output) {
        if (c >= '0' && c <= '9') digits += c;
        else if (c != ',') break;
      }
      return digits.empty() ? std::nullopt : std::optional<double>(std::atof(digits.c_str()));
    }
  }
  return std::nullopt;
}

std::optional<double> pemrik(const std::string& mode, const Pattern& pattern) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  return side({self, "--child", corpus.string(), mode, pattern.text, pattern.regex ? "regex" : "plain"},
              mode == "lines" || mode == "answer" ? Read::Lines : Read::PemrikCount);
}

std::optional<double> ripgrep(const Pattern& pattern, bool counts) {
  std::vector<std::string> command = {"rg", "--no-config", "-j", std::to_string(threads()), "-S"};
  if (!pattern.regex) command.push_back("-F");
  if (counts) command.push_back("-c");
  else command.insert(command.end(), {"-n", "--heading"});
  command.insert(command.end(), {"-e", pattern.text, corpus.string()});
  return side(command, counts ? Read::RipgrepCounts : Read::Lines);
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
  if (argc == 6 && std::string_view(argv[1]) == "--child") {
    corpus = argv[2];
    return run_child(argv[3], argv[4], std::string_view(argv[5]) == "regex");
  }
  if (bench_support::run_child_process({"rg", "--version"}, true).status != 0) {
    std::fprintf(stderr, "ripgrep (rg) is not installed; nothing to compare with\n");
    return 1;
  }
  make_corpus();
  // Warm the page cache with one pass of each tool.
  (void)ripgrep({"warmup", false}, true);
  (void)pemrik("count", {"warmup", false});
  std::vector<bench_rounds::CountedSide> sides = {
      {"pemrik literal", [] { return pemrik("count", kLiteral); }},
      {"rg literal", [] { return ripgrep(kLiteral, true); }},
      {"pemrik regex", [] { return pemrik("count", kRegex); }},
      {"rg regex", [] { return ripgrep(kRegex, true); }},
      {"pemrik accented", [] { return pemrik("count", kAccentedLiteral); }},
      {"rg accented", [] { return ripgrep(kAccentedLiteral, true); }},
      {"pemrik accented regex", [] { return pemrik("count", kAccentedRegex); }},
      {"rg accented regex", [] { return ripgrep(kAccentedRegex, true); }},
      {"app literal", [] { return pemrik("app", kLiteral); }},
      {"app regex", [] { return pemrik("app", kRegex); }},
      {"engine literal", [] { return pemrik("engine", kLiteral); }},
      {"engine regex", [] { return pemrik("engine", kRegex); }},
  };
  for (std::size_t i = 0; i < kCommon.size(); ++i) {
    const Pattern& common = kCommon[i];
    sides.push_back({"pemrik common " + std::to_string(i), [&common] { return pemrik("lines", common); }});
    sides.push_back({"rg common " + std::to_string(i), [&common] { return ripgrep(common, false); }});
  }
  for (std::size_t i = 0; i < kRare.size(); ++i) {
    const Pattern& rare = kRare[i];
    sides.push_back({"pemrik rare " + std::to_string(i), [&rare] { return pemrik("answer", rare); }});
    sides.push_back({"rg rare " + std::to_string(i), [&rare] { return ripgrep(rare, false); }});
  }
  const std::string load_before = bench_rounds::load_now();
  // The lines each side printed in its last round, to see that the pairs agree.
  std::map<std::string, double> printed;
  for (auto& [name, run] : sides)
    run = [name = name, run = std::move(run), &printed] {
      const auto lines = run();
      if (lines) printed[name] = *lines;
      return lines;
    };
  auto spreads = bench_rounds::run_sides_in_rounds(argc, argv, sides, rounds);
  const std::string load_after = bench_rounds::load_now();
  bool agree = true;
  // `same`: both print the same answer, so the lines they printed must agree.
  const auto line = [&](const std::string& what, const std::string& ours, const std::string& theirs, bool same = true) {
    const auto a = spreads[ours], b = spreads[theirs];
    if (a.median <= 0 || b.median <= 0) return;
    std::printf("%-44s Pemrik %.1f ms (%.1f-%.1f), ripgrep %.1f ms (%.1f-%.1f): Pemrik/ripgrep %.2f; %.0f lines\n",
                what.c_str(), a.median * 1e3, a.low * 1e3, a.high * 1e3, b.median * 1e3, b.low * 1e3, b.high * 1e3,
                a.median / b.median, printed[theirs]);
    if (same && printed[ours] != printed[theirs]) {
      std::printf("  the answers differ: Pemrik %.0f lines, ripgrep %.0f\n", printed[ours], printed[theirs]);
      agree = false;
    }
  };
  std::printf("threads: Pemrik %u, ripgrep -j %u; medians (quartiles) of %d interleaved rounds; %s before, %s after\n",
              threads(), threads(), rounds, load_before.c_str(), load_after.c_str());
  line("count \"" + kLiteral.text + "\" (rg -c)", "pemrik literal", "rg literal");
  line("count /" + kRegex.text + "/ (rg -c)", "pemrik regex", "rg regex");
  line("count \"" + kAccentedLiteral.text + "\" (rg -c)", "pemrik accented", "rg accented");
  line("count /" + kAccentedRegex.text + "/ (rg -c)", "pemrik accented regex", "rg accented regex");
  line("count, an app with one note denied", "app literal", "rg literal", false);
  line("count /regex/, an app with one note denied", "app regex", "rg regex", false);
  line("count, the search alone (lazy walk)", "engine literal", "rg literal");
  line("count /regex/, the search alone (lazy walk)", "engine regex", "rg regex");
  for (std::size_t i = 0; i < kCommon.size(); ++i)
    line("every line of common " + std::string(kCommon[i].regex ? "/" : "\"") + kCommon[i].text +
             (kCommon[i].regex ? "/" : "\""),
         "pemrik common " + std::to_string(i), "rg common " + std::to_string(i));
  for (std::size_t i = 0; i < kRare.size(); ++i)
    line("grep tool, rare " + std::string(kRare[i].regex ? "/" : "\"") + kRare[i].text +
             (kRare[i].regex ? "/" : "\""),
         "pemrik rare " + std::to_string(i), "rg rare " + std::to_string(i));
  if (!kept_corpus) fs::remove_all(corpus.parent_path());
  return agree ? 0 : 1;
}
