// Passage recall beside the grep tool's count of the same words in the same process, from a
// warm page cache, the sides interleaved over several rounds (their order turning each round)
// and compared by their medians, with their quartiles and the machine's load. Recall reads
// every file once and scores every passage holding a key, then reads the files of its best
// candidates again for their text; the count reads every file and counts every matching line.
// Two generated drives:
//   - notes: 5,000 notes and day logs (about 50 MB) of made-up words with a few rare English
//     ones, asked the plain question "which flight and boarding pass did I book";
//   - words: files of about 11 KB (50,000 of them make a drive of 571 MB; 5,000 by default,
//     for a quick run), made-up words in a Zipf mix with everyday English words, a few rare
//     ones and a few accented and Cyrillic ones, asked the same plain question, accented ones
//     ("ärger im café", "café", "naïve señor") and a Cyrillic one, each beside the count of
//     its own words.
//
//   bench_recall [--corpus=notes|words|both] [--files=N] [benchmark options]
//
// PEMRIK_RECALL_FILES=N sets the words drive's files as --files does; PEMRIK_RECALL_ROUNDS
// the number of rounds (7), for a profile of many recalls. Both drives by default.
//
// With PEMRIK_RECALL_ANSWERS naming a file, it writes there the rendered answers of several
// questions instead (the whole tree, date bounds with a small limit and budget, one folder),
// so that two builds' answers can be compared byte for byte: those over the notes drive, or
// with --corpus=words those of the words drive's questions over it.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/render/recall.hpp"
#include "pemrik_core/search/search.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace pemrik_core;

namespace {

// A drive made in a temporary folder for the run, removed at the end.
struct Corpus {
  fs::path folder;
  std::optional<Drive> drive;
};

Corpus new_corpus() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-XXXXXX").string();
  Corpus corpus;
  corpus.folder = mkdtemp(name.data());
  corpus.drive.emplace(*Drive::create(corpus.folder / "Pemrik"));
  return corpus;
}

void remove(Corpus& corpus) {
  if (corpus.folder.empty()) return;
  corpus.drive.reset();
  fs::remove_all(corpus.folder);
}

// A question and the pattern the grep tool counts for it: its words, as alternatives.
struct Question {
  std::string text;
  std::string pattern;
};

const Question kPlain{"which flight and boarding pass did I book", "flight|boarding pass|book"};
const std::vector<Question> kWordQuestions = {kPlain,
                                              {"ärger im café", "ärger|im|café"},
                                              {"café", "café"},
                                              {"naïve señor", "naïve|señor"},
                                              {"встреча в Москве", "встреча|москве"}};

constexpr int kNoteFiles = 5'000;
// About 571 MB over 50,000 files (each file ends at the first line past this size).
constexpr std::size_t kWordFileBytes = 11'375;
int word_files = 5'000;  // --files or PEMRIK_RECALL_FILES
int rounds = 7;          // PEMRIK_RECALL_ROUNDS may ask for more

// Writes the notes and day logs the generator gives, `bytes` or more each, into the drive's
// personal/notes, fifty folders of them.
template <typename Sentence>
void write_notes(const Drive& drive, int files, std::size_t bytes, std::mt19937& random, Sentence&& sentence) {
  const fs::path notes = drive.root() / "personal" / "notes";
  std::string text;
  for (int f = 0; f < files; ++f) {
    text.clear();
    const bool log = f % 2 == 0;
    int day = 1;
    while (text.size() < bytes) {
      if (log && text.size() % 7 == 0) text += "## Monday " + std::to_string(day++ % 28 + 1) + " March 2024\n";
      text += log ? "- 09:15 · **Ana**: " + sentence() + "\n" : sentence() + "\n";
      if (!log && random() % 4 == 0) text += "\n";
    }
    const fs::path sub = notes / ("folder" + std::to_string(f % 50));
    if (f < 50) fs::create_directories(sub);
    std::ofstream(sub / ("note" + std::to_string(f) + ".md"), std::ios::binary) << text;
  }
}

void make_notes(Corpus& corpus) {
  corpus = new_corpus();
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
  write_notes(*corpus.drive, kNoteFiles, 10'000, random, sentence);
}

// Indexes drawn from a Zipf law (the word of rank r about 1/r as often as the first) in one
// step: a table of 2^20 draws, each rank taking its share of the entries.
class Zipf {
public:
  explicit Zipf(std::size_t ranks) : table_(std::size_t{1} << 20) {
    double total = 0;
    for (std::size_t r = 1; r <= ranks; ++r) total += 1.0 / static_cast<double>(r);
    double upto = 0;
    std::size_t at = 0;
    for (std::size_t r = 1; r <= ranks; ++r) {
      upto += 1.0 / static_cast<double>(r) / total;
      const auto end = std::min(table_.size(), static_cast<std::size_t>(std::llround(upto * static_cast<double>(table_.size()))));
      for (; at < end; ++at) table_[at] = static_cast<std::uint32_t>(r - 1);
    }
    for (; at < table_.size(); ++at) table_[at] = static_cast<std::uint32_t>(ranks - 1);
  }
  std::size_t operator()(std::mt19937& random) const { return table_[random() >> 12]; }

private:
  std::vector<std::uint32_t> table_;
};

void make_words(Corpus& corpus) {
  corpus = new_corpus();
  std::mt19937 random(11);
  std::vector<std::string> made_up;
  for (int i = 0; i < 20'000; ++i) {
    std::string word;
    for (int k = 0, n = 2 + static_cast<int>(random() % 9); k < n; ++k) word += static_cast<char>('a' + random() % 26);
    made_up.push_back(word);
  }
  static const std::vector<std::string> everyday = {
      "the",    "of",     "and",    "to",     "a",      "in",     "is",      "it",     "you",    "that",
      "he",     "was",    "for",    "on",     "are",    "with",   "as",      "I",      "his",    "they",
      "be",     "at",     "one",    "have",   "this",   "from",   "or",      "had",    "by",     "not",
      "but",    "what",   "some",   "we",     "can",    "out",    "other",   "were",   "all",    "there",
      "when",   "up",     "use",    "your",   "how",    "said",   "an",      "each",   "she",    "which",
      "do",     "their",  "time",   "if",     "will",   "way",    "about",   "many",   "then",   "them",
      "would",  "like",   "so",     "these",  "her",    "long",   "make",    "thing",  "see",    "him",
      "two",    "has",    "look",   "more",   "day",    "could",  "go",      "come",   "did",    "number",
      "sound",  "no",     "most",   "people", "my",     "over",   "know",    "water",  "than",   "call",
      "first",  "who",    "may",    "down",   "side",   "been",   "now",     "find",   "meeting", "dinner",
      "Monday", "Friday", "office", "home",   "train",  "hotel",  "morning", "evening", "week",  "London"};
  static const std::vector<std::string> rare = {"flight", "boarding pass", "booked", "Flights", "booking", "book"};
  static const std::vector<std::string> accented = {"café",  "Café",   "ärger",  "Ärger", "naïve",  "señor",
                                                    "Señor", "crème",  "über",   "façade", "déjà",  "Zürich",
                                                    "niño",  "встреча", "Встреча", "Москве", "привет", "спасибо"};
  const Zipf made_up_rank(made_up.size()), everyday_rank(everyday.size());
  auto word = [&]() -> const std::string& {
    const auto draw = random() % 6000;
    if (draw < 2) return rare[random() % rare.size()];
    if (draw < 4) return accented[random() % accented.size()];
    return draw % 5 < 2 ? everyday[everyday_rank(random)] : made_up[made_up_rank(random)];
  };
  auto sentence = [&] {
    std::string s;
    const int count = 3 + static_cast<int>(random() % 14);
    for (int w = 0; w < count; ++w) {
      if (w) s += ' ';
      s += word();
    }
    return s;
  };
  write_notes(*corpus.drive, word_files, kWordFileBytes, random, sentence);
}

// One recall of the question over the drive's personal vault: the passages matched, or
// nothing when it failed.
struct Counted {
  std::uint64_t searched = 0, matched = 0;
};

std::optional<Counted> recall_once(const Drive& drive, const std::string& question) {
  recall::RecallOptions options;
  options.query = question;
  options.path = *vpath::parse("/personal");
  auto result = recall::recall(drive, Access::owner(), options);
  if (!result) {
    std::fprintf(stderr, "recall failed: %s\n", result.error().message().c_str());
    return std::nullopt;
  }
  return Counted{result->searched, result->matched};
}

// The grep tool's count of the pattern's lines over the same vault.
std::optional<std::uint64_t> count_once(const Drive& drive, const std::string& pattern) {
  search::GrepOptions options;
  options.pattern = pattern;
  options.regex = true;
  options.path = *vpath::parse("/personal");
  options.output = search::GrepOutput::Count;
  auto result = search::grep(drive, Access::owner(), options);
  if (!result) {
    std::fprintf(stderr, "the count failed: %s\n", result.error().message().c_str());
    return std::nullopt;
  }
  return result->lines_matched;
}

// Every answer of every question and variant, rendered; false when a recall fails.
bool write_answers(const Drive& drive, const std::vector<std::string>& questions, const char* file) {
  // The notes are dated by their files' times: the same in every run.
  for (const auto& entry : fs::recursive_directory_iterator(drive.root() / "personal"))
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
      auto result = recall::recall(drive, Access::owner(), *options);
      if (!result) return false;
      out << "== " << question << " in " << options->path.str() << "\n" << render::recall(*result) << "\n";
    }
  }
  return static_cast<bool>(out);
}

std::vector<std::string> note_questions() {
  const auto& words = bench_support::vocabulary();
  return {kPlain.text, "\"boarding pass\" flights", words[10] + " " + words[200], "what did Ana say about " + words[42],
          "booking|" + words[7]};
}

std::vector<std::string> word_questions() {
  std::vector<std::string> out;
  for (const auto& question : kWordQuestions) out.push_back(question.text);
  return out;
}

std::string with_commas(std::uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flags are taken out before the benchmark library reads the rest.
  std::string_view which = "both";
  if (const char* files = std::getenv("PEMRIK_RECALL_FILES")) word_files = std::max(1, std::atoi(files));
  int kept_args = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--corpus=")) which = arg.substr(9);
    else if (arg.starts_with("--files=")) word_files = std::max(1, std::atoi(argv[i] + 8));
    else argv[kept_args++] = argv[i];
  }
  argc = kept_args;
  if (which != "notes" && which != "words" && which != "both") {
    std::fprintf(stderr, "bench_recall: --corpus is notes, words or both\n");
    return 2;
  }
  const bool notes = which != "words", words = which != "notes";
  if (const char* answers = std::getenv("PEMRIK_RECALL_ANSWERS")) {
    Corpus corpus;
    notes ? make_notes(corpus) : make_words(corpus);
    const bool written = write_answers(*corpus.drive, notes ? note_questions() : word_questions(), answers);
    remove(corpus);
    return written ? 0 : 1;
  }
  if (const char* asked = std::getenv("PEMRIK_RECALL_ROUNDS")) rounds = std::max(1, std::atoi(asked));

  Corpus note_drive, word_drive;
  if (notes) make_notes(note_drive);
  if (words) make_words(word_drive);
  // The files are read once before the rounds, so every side finds them in the page cache.
  for (const Corpus* corpus : {&note_drive, &word_drive})
    if (corpus->drive) (void)count_once(*corpus->drive, "zqxwv");

  std::map<std::string, Counted> recalled;
  std::map<std::string, std::uint64_t> counted;
  std::vector<bench_rounds::CountedSide> sides;
  const auto add = [&](const std::string& name, const Drive& drive, const Question& question) {
    sides.push_back({"recall " + name, [&, name, question]() -> std::optional<double> {
                       const auto found = recall_once(drive, question.text);
                       if (found) recalled[name] = *found;
                       return found ? std::optional<double>(static_cast<double>(found->matched)) : std::nullopt;
                     }});
    sides.push_back({"count " + name, [&, name, question]() -> std::optional<double> {
                       const auto lines = count_once(drive, question.pattern);
                       if (lines) counted[name] = *lines;
                       return lines ? std::optional<double>(static_cast<double>(*lines)) : std::nullopt;
                     }});
  };
  if (notes) add("notes", *note_drive.drive, kPlain);
  if (words)
    for (std::size_t i = 0; i < kWordQuestions.size(); ++i) add("words " + std::to_string(i), *word_drive.drive, kWordQuestions[i]);
  const std::string load_before = bench_rounds::load_now();
  auto spreads = bench_rounds::run_sides_in_rounds(argc, argv, sides, rounds);
  const std::string load_after = bench_rounds::load_now();

  if (notes) {
    const auto recall = spreads["recall notes"], search = spreads["count notes"];
    if (search.median > 0)
      std::printf("recall %.1f ms (%.1f-%.1f), text search %.1f ms (%.1f-%.1f) (medians and quartiles of %d interleaved "
                  "rounds; %s): recall/search %.2f\n",
                  recall.median * 1e3, recall.low * 1e3, recall.high * 1e3, search.median * 1e3, search.low * 1e3,
                  search.high * 1e3, rounds, load_after.c_str(), recall.median / search.median);
  }
  if (words) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(word_drive.drive->root() / "personal"))
      if (entry.is_regular_file()) bytes += entry.file_size();
    std::printf("words drive: %s files, %.0f MB; medians (quartiles) of %d interleaved rounds; %s before, %s after\n",
                with_commas(static_cast<std::uint64_t>(word_files)).c_str(), static_cast<double>(bytes) / 1e6, rounds,
                load_before.c_str(), load_after.c_str());
    for (std::size_t i = 0; i < kWordQuestions.size(); ++i) {
      const std::string name = "words " + std::to_string(i);
      const auto recall = spreads["recall " + name], count = spreads["count " + name];
      if (count.median <= 0 || recall.median <= 0) continue;
      std::printf("\"%s\": recall %.1f ms (%.1f-%.1f), count /%s/ %.1f ms (%.1f-%.1f): recall/count %.2f (goal: at most "
                  "1.5); %s passages, %s matched; %s lines\n",
                  kWordQuestions[i].text.c_str(), recall.median * 1e3, recall.low * 1e3, recall.high * 1e3,
                  kWordQuestions[i].pattern.c_str(), count.median * 1e3, count.low * 1e3, count.high * 1e3,
                  recall.median / count.median, with_commas(recalled[name].searched).c_str(),
                  with_commas(recalled[name].matched).c_str(), with_commas(counted[name]).c_str());
    }
  }
  remove(note_drive);
  remove(word_drive);
  return 0;
}
