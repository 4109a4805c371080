/*
 * Checks the text search on candidate files and in-memory texts, with no drive or access rights
 * involved. Most tests pass their options through search() or search_text(), which call
 * grep_candidates and report an error as a test failure; others drive GrepRun file by file or call
 * grep_candidates themselves. The ripgrep tests write a repeatable pseudo-random corpus, run both
 * searches on it and compare sets of file and line number, and they are skipped where ripgrep is
 * not installed. The remaining tests use small texts whose expected lines can be counted by hand.
 */
#include "pemrik_core/search/search.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace pemrik_core::search {
namespace {

namespace fs = std::filesystem;

// Owns a new folder and deletes it with its contents at the end of the scope. Candidates made from
// it hold paths into it, so it must outlive each search that reads them. Do not copy it: the first
// copy to go would delete the folder for both.
struct TempFolder {
  fs::path path;
  TempFolder() {
    // mkdtemp writes the unique name over the six X characters, so it needs a writable buffer that
    // ends in exactly those.
    std::string name = (fs::temp_directory_path() / "pemrik-search-XXXXXX").string();
    path = mkdtemp(name.data());
  }
  ~TempFolder() { fs::remove_all(path); }
};

// Binary mode keeps carriage returns and NUL bytes as given. The stream is a temporary, so the
// file is flushed and closed before the function returns.
void write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Every regular file below the folder in byte order of its path, as the search's input.
std::vector<GrepCandidate> candidates_in(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no set order. Without the sort, a cap that falls inside a file could
  // cut at a different place from run to run.
  std::sort(files.begin(), files.end());
  std::vector<GrepCandidate> out;
  for (const auto& file : files) {
    auto path = vpath::parse(fs::relative(file, root).string());
    // The text is given as a file path here, so the search reads it from disk, while search_text
    // hands over the bytes themselves.
    out.push_back(GrepCandidate{*path, file, std::nullopt});
  }
  return out;
}

// EXPECT is used because the ASSERT macros return without a value, which a function with a result
// does not allow. After an error the caller gets an empty result and its own checks go on.
GrepResult search(const std::vector<GrepCandidate>& files, GrepOptions options) {
  auto result = grep_candidates(options, files);
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return result ? *result : GrepResult{};
}

GrepResult search_text(std::string_view text, GrepOptions options) {
  const std::vector<GrepCandidate> one{{*vpath::parse("/notes/a.md"), std::string(text), std::nullopt}};
  return search(one, std::move(options));
}

// Gives the numbers of either the matching lines or the context lines, in result order, never both
// together.
std::vector<std::uint64_t> lines_of(const GrepResult& result, bool context = false) {
  std::vector<std::uint64_t> lines;
  for (const auto& m : result.matches)
    if (m.context == context) lines.push_back(m.line);
  return lines;
}

// Gives an empty string when the pipe cannot be opened as well as when the command prints nothing,
// and drops the exit status. The check for ripgrep relies on this: no output means not installed.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// Inside single quotes the shell takes all characters as they are except the quote itself, so each
// quote closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A corpus of plain-text files with mixed case, punctuation, accents, Greek, empty lines,
// carriage returns, long lines and files without a final line feed.
void make_corpus(const fs::path& root, int files) {
  const std::vector<std::string> words = {
      "invoice", "Invoice", "INVOICE", "flight",  "Flight", "airfare", "boarding", "pass", "the",   "a.c",
      "abc",     "from:",   "From:",   "colour",  "color",  "555-1234", "straße",  "café", "Café",  "λόγος",
      "Ωμέγα",   "paſs", "\u212Aey", "key", "foo",     "foobar",  "barfoo",  "x",      "hello",    "world",   "Hello", "naïve", "tab\tbed",
      "trip",    "Trip",    "2024-05-01", "done.", "end",   "quiz",     "zebra",   "Zürich", "μ",    "ÉTÉ"};
  // The seed is fixed and the sequence of mt19937 is set by the standard, so each run searches the
  // same corpus. One random() call more or less shifts all the text after it.
  std::mt19937 random(7);
  for (int f = 0; f < files; ++f) {
    std::ostringstream text;
    const int lines = f % 100 == 0 ? 30000 : 1 + static_cast<int>(random() % 60);  // a few span read buffers
    for (int l = 0; l < lines; ++l) {
      // About one line in twenty each is empty, starts with a sender, has 400 words or ends in a
      // carriage return. Patterns such as "^$", "^from: " and "end\r?$" draw on these kinds.
      const int kind = static_cast<int>(random() % 20);
      if (kind == 0) {
        text << "\n";
        continue;
      }
      if (kind == 1) text << "from: someone@example.com";
      const int count = kind == 2 ? 400 : 1 + static_cast<int>(random() % 12);
      for (int w = 0; w < count; ++w) text << (w ? " " : "") << words[random() % words.size()];
      text << (kind == 3 ? "\r\n" : "\n");
    }
    if (random() % 5 == 0) text << "last line without end " << words[random() % words.size()];
    // Keep the .txt ending: ripgrep_lines finds the end of the file name by it, and the parallel
    // test leaves out names ending in "3.txt".
    write(root / ("folder" + std::to_string(f % 7)) / ("file" + std::to_string(f) + ".txt"), text.str());
  }
}

// (file, line) pairs as ripgrep reports them; with context, context lines (reported as
// "file-line-text") get the line number plus one billion.
std::set<std::pair<std::string, std::uint64_t>> ripgrep_lines(const fs::path& root, const std::string& pattern,
                                                              bool literal, int context = 0) {
  // -S is ripgrep's smart case, matching options that leave case_sensitive unset. -n is needed
  // because ripgrep leaves out line numbers when it writes to a pipe, and the first two flags keep
  // local settings and ignore files from changing the result.
  const std::string command = "cd " + shell_quote(root.string()) + " && rg --no-config --no-ignore -n -S " +
                              (literal ? "-F " : "") + (context ? "-C " + std::to_string(context) + " " : "") +
                              "--no-heading -e " + shell_quote(pattern) + " . 2>/dev/null";
  std::set<std::pair<std::string, std::uint64_t>> found;
  std::istringstream out(run_command(command));
  std::string line;
  while (std::getline(out, line)) {
    // The "--" lines that ripgrep prints between groups of context have no file name in them and
    // are passed over here.
    const auto name_end = line.find(".txt");
    if (name_end == std::string::npos || name_end + 5 >= line.size()) continue;
    // For "./folder3/file3.txt-12-some text" the mark is "-", the number between the two marks is
    // 12, and the entry is stored as 1,000,000,012. With ":" as the mark it would be 12.
    const char mark = line[name_end + 4];
    const auto number_end = line.find(mark, name_end + 5);
    if (number_end == std::string::npos) continue;
    std::string file = line.substr(0, name_end + 4);
    // Dropping the dot turns "./folder3/file3.txt" into "/folder3/file3.txt", the form in which
    // the search's own paths are written.
    if (file.starts_with("./")) file = file.substr(1);
    const std::uint64_t number = std::stoull(line.substr(name_end + 5, number_end - name_end - 5));
    found.emplace(file, number + (mark == '-' ? 1'000'000'000 : 0));
  }
  return found;
}

TEST(TextSearch, AgreesWithRipgrepOnFilesAndLineNumbers) {
  if (run_command("command -v rg").empty()) GTEST_SKIP() << "ripgrep is not installed";
  TempFolder folder;
  make_corpus(folder.path, 300);
  const auto files = candidates_in(folder.path);
  struct Case { std::string pattern; bool regex; };
  const std::vector<Case> cases = {
      {"invoice", false}, {"Invoice", false}, {"pass", false}, {"key|zebra", true}, {"a.c", false},     {"café", false},       {"λόγος", false},
      {"from: ", false},  {" ", false},       {"ÉTÉ", false},     {"^from: ", true},     {"colou?r", true},
      {"\\bfoo\\w*", true}, {"[0-9]{3}-[0-9]{4}", true}, {"(?i)hello\\s+world", true}, {"\\p{Greek}+", true},
      {"x$", true},       {"^$", true},       {"a.c", true},      {"flight|airfare|boarding pass", true},
      {"^\\w+ \\w+$", true}, {"Z\\w+ch", true}, {"(?-u:\\w)+é", true}, {"end\\r?$", true},
      // Regular expressions whose matches all hold a plain word: lines are found by the word,
      // then matched; a Kelvin sign or a long s in the text must still match k and s.
      {"\\b[A-Z]\\w+ice\\b", true}, {"fo+bar", true}, {"(foo|bar)foo\\b", true}, {"tr(ip)?\\b", true},
      {"key\\w*", true}, {"\\bpas\\w*", true}, {"abc|pa[sſ]s", true}, {"55\\d-\\d{4}", true},
      {"\\.c\\b|bed$", true}, {"a\\.c", true}};
  for (const auto& c : cases) {
    GrepOptions options;
    options.pattern = c.pattern;
    options.regex = c.regex;
    // Both caps lie far above the corpus, which has at most about 108,000 lines: 3 files of
    // 30,000, 297 of up to 60 and some last lines. A cap that took effect would make the sets
    // differ for no fault of the matcher.
    options.max_results = 1'000'000;
    options.per_file = 1'000'000;
    const auto result = search(files, options);
    std::set<std::pair<std::string, std::uint64_t>> ours;
    for (const auto& m : result.matches) ours.emplace(m.path.str(), m.line);
    const auto theirs = ripgrep_lines(folder.path, c.pattern, !c.regex);
    // Error output of ripgrep is thrown away, so a failed run looks like no matches. Without this
    // check two empty sets would agree and the pattern would test nothing.
    EXPECT_FALSE(theirs.empty()) << c.pattern;
    EXPECT_EQ(ours, theirs) << "pattern " << c.pattern;
    EXPECT_EQ(result.lines_matched, theirs.size()) << c.pattern;

    options.output = GrepOutput::Files;
    const auto listed = search(files, options);
    std::set<std::string> our_files, their_files;
    for (const auto& hit : listed.files) our_files.insert(hit.path.str());
    for (const auto& [file, line] : theirs) their_files.insert(file);
    EXPECT_EQ(our_files, their_files) << "files for " << c.pattern;
    EXPECT_EQ(listed.lines_matched, theirs.size()) << c.pattern;
    EXPECT_EQ(listed.searched, files.size());
  }
}

TEST(TextSearch, ContextLinesAgreeWithRipgrep) {
  if (run_command("command -v rg").empty()) GTEST_SKIP() << "ripgrep is not installed";
  TempFolder folder;
  make_corpus(folder.path, 120);
  const auto files = candidates_in(folder.path);
  for (const std::string pattern : {"invoice", "flight|zebra", "^$"}) {
    GrepOptions options;
    options.pattern = pattern;
    options.regex = true;
    options.context = 2;
    options.max_results = 1'000'000;
    options.per_file = 1'000'000;
    std::set<std::pair<std::string, std::uint64_t>> ours;
    // Looping over a member of the returned temporary keeps the whole result alive until the loop
    // ends. A function returning a reference into it would not.
    for (const auto& m : search(files, options).matches)
      ours.emplace(m.path.str(), m.line + (m.context ? 1'000'000'000 : 0));
    EXPECT_EQ(ours, ripgrep_lines(folder.path, pattern, false, 2)) << pattern;
  }
}

TEST(TextSearch, ParallelSearchGivesTheSameResultAsOneByOne) {
  TempFolder folder;
  make_corpus(folder.path, 200);
  const auto files = candidates_in(folder.path);
  GrepOptions options;
  options.pattern = "flight|invoice";
  options.regex = true;
  options.context = 2;
  options.max_results = 150;  // the cap falls inside a file
  auto run = GrepRun::start(options);
  ASSERT_TRUE(run);
  // The reference run is given files in order and ends at the total cap or at an error, as a plain
  // loop would.
  for (const auto& c : files)
    if (auto next = run->search(c.path, c.text, c.modified); !next || *next == GrepRun::Next::Stop) break;
  const auto together = search(files, options);
  EXPECT_EQ(together.matches, run->result().matches);
  // Files handed over one at a time, with some of them skipped by the text chooser.
  for (const auto output : {GrepOutput::Lines, GrepOutput::Files}) {
    options.output = output;
    auto one_by_one = GrepRun::start(options), streamed = GrepRun::start(options);
    ASSERT_TRUE(one_by_one && streamed);
    // Leaves out file3, file13, file23 and so on, one in ten. The loop below never hands these to
    // its run, so equal searched counts show that a skipped file is not counted.
    const auto choose = [](const GrepCandidate& c) -> std::optional<GrepText> {
      if (c.path.name().ends_with("3.txt")) return std::nullopt;
      return c.text;
    };
    for (const auto& c : files)
      if (choose(c))
        if (auto next = one_by_one->search(c.path, c.text, c.modified); !next || *next == GrepRun::Next::Stop) break;
    std::size_t i = 0;
    // The source gives one candidate a call and an empty optional once the list is used up. The
    // index is captured by reference so that it advances between calls.
    ASSERT_TRUE(search_files(*streamed, [&]() -> std::optional<GrepCandidate> {
      if (i == files.size()) return std::nullopt;
      return files[i++];
    }, choose));
    EXPECT_EQ(streamed->result().matches, one_by_one->result().matches);
    EXPECT_EQ(streamed->result().files, one_by_one->result().files);
    EXPECT_EQ(streamed->result().searched, one_by_one->result().searched);
    EXPECT_EQ(streamed->result().lines_matched, one_by_one->result().lines_matched);
  }
  options.output = GrepOutput::Lines;
  EXPECT_EQ(together.lines_matched, run->result().lines_matched);
  EXPECT_EQ(together.searched, run->result().searched);
  EXPECT_TRUE(together.stopped);
  // The run ends on exactly 150 matching lines even with two context lines each side, so context
  // does not use up the cap.
  EXPECT_EQ(together.lines_matched, 150u);
}

// Many lines in files of uneven length: every line in its file's order and the files in search
// order, also when the result is read between files.
TEST(TextSearch, ManyLinesKeepTheirOrder) {
  std::vector<GrepCandidate> files;
  std::vector<GrepMatch> expected;
  for (int f = 0; f < 1200; ++f) {
    const auto path = *vpath::parse("/notes/f" + std::to_string(f) + ".md");
    std::string text;
    // Files of different lengths, so the threads' shares split files unevenly.
    for (int l = 1; l <= 20 + f % 60; ++l) {
      // Each third line is a miss, so a match's line number differs from its place among the
      // matches and a mix-up of the two shows.
      const bool hit = l % 3 != 0;
      text += (hit ? "meeting " : "other ") + std::to_string(f) + "." + std::to_string(l) + "\n";
      if (hit)
        expected.push_back(GrepMatch{path, static_cast<std::uint64_t>(l),
                                     "meeting " + std::to_string(f) + "." + std::to_string(l), false});
    }
    files.push_back(GrepCandidate{path, text, std::nullopt});
  }
  // Each 60 files hold 2,970 lines, 970 of them with a number divisible by three, which leaves
  // 2,000 matches; 1,200 files give 40,000, above the 32,768 asked for. Shrinking the loops can
  // trip this check.
  ASSERT_GT(expected.size(), 2u * 16384);
  GrepOptions options;
  options.pattern = "meeting";
  options.max_results = options.per_file = 1'000'000;
  EXPECT_EQ(search(files, options).matches, expected);
  auto run = GrepRun::start(options);
  ASSERT_TRUE(run);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(run->search(files[i].path, files[i].text, std::nullopt));
    // Reading the result midway must show all lines taken so far, and must not disturb what later
    // files add. With no context asked for, the list is as long as the count.
    if (i == 7 || i == 300) {
      EXPECT_EQ(run->result().matches.size(), run->result().lines_matched);
    }
  }
  EXPECT_EQ(run->result().matches, expected);
}

TEST(TextSearch, SmartCaseAndCaseChoice) {
  struct Case { std::string pattern; std::optional<bool> case_sensitive; std::vector<std::uint64_t> lines; };
  const std::string text = "invoice\nINVOICE\nInvoice\nFlight\nflight\n";
  const std::vector<Case> cases = {
      {"invoice", std::nullopt, {1, 2, 3}},
      {"Invoice", std::nullopt, {3}},
      {"Flight", false, {4, 5}},
      {"flight", true, {5}},
  };
  for (const auto& c : cases) {
    GrepOptions options;
    options.pattern = c.pattern;
    options.case_sensitive = c.case_sensitive;
    EXPECT_EQ(lines_of(search_text(text, options)), c.lines) << c.pattern;
  }
  // Escapes are not literal text: \W does not turn smart case off, a capital in brackets does.
  GrepOptions options;
  options.regex = true;
  options.pattern = "invoice\\W";
  EXPECT_EQ(lines_of(search_text("INVOICE.\ninvoice!\n", options)), (std::vector<std::uint64_t>{1, 2}));
  options.pattern = "[I]nvoice";
  EXPECT_EQ(lines_of(search_text("INVOICE\ninvoice\nInvoice\n", options)), (std::vector<std::uint64_t>{3}));
}

TEST(TextSearch, PlainTextIsLiteralAndAllOfWordsIgnoreCase) {
  GrepOptions options;
  options.pattern = "a.c";
  EXPECT_EQ(lines_of(search_text("abc\na.c\n", options)), (std::vector<std::uint64_t>{2}));
  options.regex = true;
  EXPECT_EQ(lines_of(search_text("abc\na.c\n", options)), (std::vector<std::uint64_t>{1, 2}));

  // A single blank is a valid pattern and is searched as it stands. Trimming it would leave the
  // empty pattern, which is refused.
  options.pattern = " ";
  options.regex = false;
  EXPECT_EQ(lines_of(search_text("ab\na b\n", options)), (std::vector<std::uint64_t>{2}));

  // All-of words are plain text and ignore case, even with a case-sensitive regex.
  options.pattern = "tri.";
  options.regex = true;
  options.case_sensitive = true;
  // The words are trimmed, the empty one asks for nothing, and each may stand on a different line
  // from the match. "A+B" holds the plain text "a+b", but "aab" would do so only if the plus were
  // read as a repeat, so the second text is out, though it still counts as searched.
  options.all_of = {"  PARIS ", "", "a+b"};
  EXPECT_EQ(search_text("trip\nparis\nA+B\n", options).files_matched, 1u);
  EXPECT_EQ(search_text("trip\nparis\naab\n", options).files_matched, 0u);
  EXPECT_EQ(search_text("trip\nparis\naab\n", options).searched, 1u);
}

TEST(TextSearch, ContextLinesAroundMatches) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += (i == 15 ? "match here" : "line " + std::to_string(i)) + "\n";
  GrepOptions options;
  options.pattern = "match";
  options.context = 9;  // at most five each side
  const auto result = search_text(text, options);
  EXPECT_EQ(lines_of(result), (std::vector<std::uint64_t>{15}));
  EXPECT_EQ(lines_of(result, true), (std::vector<std::uint64_t>{10, 11, 12, 13, 14, 16, 17, 18, 19, 20}));
  // Overlapping windows share lines; a match is never a context line.
  options.context = 2;
  const auto close = search_text("a\nb\nmatch\nc\nmatch\nd\ne\nf\n", options);
  EXPECT_EQ(lines_of(close), (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(lines_of(close, true), (std::vector<std::uint64_t>{1, 2, 4, 6, 7}));
  // Files and count output show no context.
  options.output = GrepOutput::Files;
  EXPECT_TRUE(search_text(text, options).matches.empty());
}

TEST(TextSearch, ContextAcrossReadBuffersOfALargeFile) {
  TempFolder folder;
  std::string text;
  // The text comes to over 3 MB, and each filler line carries its own number, so context copied
  // from the wrong place in a buffer shows in the check on m.text.
  for (int i = 1; i <= 200'000; ++i) text += (i % 50'000 == 0 ? "needle" : "hay hay hay " + std::to_string(i)) + "\n";
  write(folder.path / "big.txt", text);
  GrepOptions options;
  options.pattern = "needle";
  options.context = 3;
  const auto result = search(candidates_in(folder.path), options);
  EXPECT_EQ(lines_of(result), (std::vector<std::uint64_t>{50'000, 100'000, 150'000, 200'000}));
  const auto context = lines_of(result, true);
  // All four matches have three lines before them, but the last one is the final line of the file
  // and has none after it: 12 + 9 = 21.
  EXPECT_EQ(context.size(), 4 * 3 + 3 * 3u);
  for (const auto& m : result.matches)
    if (m.context) {
      EXPECT_EQ(m.text, "hay hay hay " + std::to_string(m.line));
    }
}

TEST(TextSearch, PerFileAndTotalCaps) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "match " + std::to_string(i) + "\n";
  GrepOptions options;
  options.pattern = "match";
  auto lines = search_text(thirty, options);
  // With no cap set in the options, lines output takes 10 of the 30 and counts just those. Files
  // output below counts all 30 in the same text.
  EXPECT_EQ(lines.matches.size(), 10u);
  EXPECT_EQ(lines.lines_matched, 10u);
  options.output = GrepOutput::Files;
  auto files = search_text(thirty, options);
  ASSERT_EQ(files.files.size(), 1u);
  EXPECT_EQ(files.files[0].lines, 30u);

  // 150 files: lines output stops at the hundredth line; files output lists 100 and counts 150.
  TempFolder folder;
  // Starting at 1000 gives all names the same number of digits, so sorting by name is also sorting
  // by number.
  for (int i = 0; i < 150; ++i) write(folder.path / ("f" + std::to_string(1000 + i) + ".txt"), "match\n");
  const auto all = candidates_in(folder.path);
  options.output = GrepOutput::Lines;
  options.max_results = 100;
  lines = search(all, options);
  EXPECT_EQ(lines.lines_matched, 100u);
  EXPECT_TRUE(lines.stopped);
  EXPECT_EQ(lines.searched, 100u);
  options.output = GrepOutput::Files;
  files = search(all, options);
  EXPECT_EQ(files.files.size(), 100u);
  EXPECT_EQ(files.files_matched, 150u);
  EXPECT_FALSE(files.stopped);
  options.output = GrepOutput::Count;
  const auto counted = search(all, options);
  EXPECT_TRUE(counted.files.empty() && counted.matches.empty());
  EXPECT_EQ(counted.lines_matched, 150u);

  // The trailing context of the last line taken is kept; the next match ends the file.
  options.output = GrepOutput::Lines;
  options.max_results = 100;
  options.per_file = 1;
  options.context = 1;
  const auto one = search_text("a\nmatch\nb\nc\nmatch\nd\n", options);
  EXPECT_EQ(lines_of(one), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(lines_of(one, true), (std::vector<std::uint64_t>{1, 3, 4}));
}

TEST(TextSearch, BinaryFilesAndByteOrderMarks) {
  GrepOptions options;
  options.pattern = "secret";
  // The length is passed because the literal would otherwise end at its first NUL: one NUL, six
  // letters and a line feed make 8. Such a file counts as searched but gives no match.
  auto nul_first = search_text(std::string("\0secret\n", 8), options);
  EXPECT_EQ(nul_first.files_matched, 0u);
  EXPECT_EQ(nul_first.searched, 1u);
  // Lines before the first NUL are searched; nothing after it.
  EXPECT_EQ(lines_of(search_text(std::string("secret one\nsecret\0two\nsecret three\n", 35), options)),
            (std::vector<std::uint64_t>{1, 2}));
  // UTF-16 is read as text; a UTF-8 mark is dropped.
  const std::string utf16le("\xFF\xFE" "a\0\n\0s\0e\0c\0r\0e\0t\0\n\0", 20);
  // Two bytes of mark and nine characters of two bytes make the 20. The zero byte in each
  // character must not be taken for the NUL that ends a binary file.
  const auto wide = search_text(utf16le, options);
  ASSERT_EQ(wide.matches.size(), 1u);
  EXPECT_EQ(wide.matches[0].line, 2u);
  EXPECT_EQ(wide.matches[0].text, "secret");
  options.regex = true;
  // The anchor makes this a test of the mark: were it left in the text, "secret" would not stand
  // at the start of the line.
  options.pattern = "^secret";
  EXPECT_EQ(lines_of(search_text("\xEF\xBB\xBFsecret\n", options)), (std::vector<std::uint64_t>{1}));

  TempFolder folder;
  std::string big(300'000, 'x');
  big += "\nsecret\n";
  big += std::string(1, '\0') + "secret\n";
  write(folder.path / "a.bin", big);
  options.pattern = "secret";
  EXPECT_EQ(lines_of(search(candidates_in(folder.path), options)), (std::vector<std::uint64_t>{2}));
}

TEST(TextSearch, SnippetsAroundTheMatch) {
  std::string line;
  for (int i = 0; i < 1000; ++i) line += static_cast<char>('a' + i % 26);
  // A third of the width goes before the anchor: 500 - 100 = 400, and 300 characters from there.
  // Both ends are cut, so both get the mark.
  EXPECT_EQ(snippet(line, 500, 300), "\u2026" + line.substr(400, 300) + "\u2026");
  EXPECT_EQ(snippet("short", 0, 300), "short");
  EXPECT_EQ(snippet(line, 10, 300), line.substr(0, 300) + "\u2026");
  // Characters, not bytes.
  std::string greek;
  for (int i = 0; i < 100; ++i) greek += "λ";
  // A lambda takes two bytes in UTF-8, so 40 characters are 80 bytes. Cutting by bytes would show
  // half as many.
  EXPECT_EQ(snippet(greek, 0, 40), greek.substr(0, 80) + "\u2026");
  EXPECT_EQ(snippet(greek.substr(0, 60), 58, 40), greek.substr(0, 60));  // more bytes than the width, not characters
  EXPECT_EQ(snippet(line.substr(0, 300), 299, 300), line.substr(0, 300));
  // An anchor at the very end with a tiny width stays inside the line.
  EXPECT_EQ(snippet("abcdef", 6, 2), "\u2026");

  // A width below 40 shows 40 characters; trailing white space is trimmed.
  GrepOptions options;
  options.pattern = "z";
  // The width of 10 is raised to 40, a third of which is 13, hence 13 characters before the match.
  // The blanks and the carriage return are trimmed first, so nothing is cut at the end and no mark
  // follows the z.
  options.width = 10;
  const auto result = search_text(std::string(60, 'y') + "z   \r\n", options);
  ASSERT_EQ(result.matches.size(), 1u);
  EXPECT_EQ(result.matches[0].text, "\u2026" + std::string(13, 'y') + "z");
}

TEST(TextSearch, DatedLinesOutsideTheSpanAreNotCounted) {
  const std::string log =
      "## Monday 4 March 2024\n"
      "- 09:15 · **Ana**: flight booked\n"
      "## Tuesday 5 March 2024\n"
      "- 10:00 · **Ben**: flight delayed\n";
  GrepOptions options;
  options.pattern = "flight";
  // The first day of the span is included: the line under the heading of 5 March is kept and the
  // one under 4 March is not.
  options.filter.after = std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::March, std::chrono::day{5}};
  auto result = search_text(log, options);
  EXPECT_EQ(lines_of(result), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(result.lines_matched, 1u);
  // Lines before any dated heading have no date and are dropped when a span is set.
  result = search_text("flight first\n" + log, options);
  EXPECT_EQ(lines_of(result), (std::vector<std::uint64_t>{5}));
  // A text with no dated heading is dated as a whole, by the file filter: its lines all count.
  EXPECT_EQ(lines_of(search_text("flight\nno\nflight\n", options)), (std::vector<std::uint64_t>{1, 3}));
}

TEST(TextSearch, RefusalsBeforeAnyFileIsRead) {
  struct Case { std::string pattern; bool regex; std::string message; };
  const std::vector<Case> cases = {
      {"", false, "invalid search pattern: the pattern is empty"},
      {"(a", true, "invalid search pattern: missing closing parenthesis"},
      {"(a)\\1", true, "invalid search pattern: backreferences are not supported"},
      {"a(?=b)", true, "invalid search pattern: look-around, including look-ahead and look-behind, is not supported"},
  };
  for (const auto& c : cases) {
    GrepOptions options;
    options.pattern = c.pattern;
    options.regex = c.regex;
    // No file is handed to the run, so the refusal has to come from start itself.
    const auto run = GrepRun::start(options);
    ASSERT_FALSE(run) << c.pattern;
    EXPECT_EQ(run.error().message(), c.message);
  }
}

TEST(TextSearch, CatastrophicPatternEndsWithTheLimitSentence) {
  GrepOptions options;
  // Nested repeats can split a run of letters in exponentially many ways, and the "!" at the end
  // makes each way fail, so the matcher must give up at a limit.
  options.pattern = "(a+)+$";
  options.regex = true;
  const std::vector<GrepCandidate> one{{*vpath::parse("/a.txt"), std::string(30'000, 'a') + "!\n", std::nullopt}};
  // Calls grep_candidates directly, because search() would report the expected error as a test
  // failure.
  const auto result = grep_candidates(options, one);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid search pattern: " + std::string(kTooCostly));
}

TEST(TextSearch, OutputWordsAndResultFiles) {
  struct Case { std::string word; std::optional<GrepOutput> output; };
  // The words are trimmed and read in any case, an empty one means lines, and the two longer
  // spellings are accepted as other names.
  for (const Case& c : std::vector<Case>{{"", GrepOutput::Lines}, {" Files ", GrepOutput::Files},
                                         {"files_with_matches", GrepOutput::Files}, {"COUNTS", GrepOutput::Count},
                                         {"json", std::nullopt}}) {
    const auto parsed = parse_grep_output(c.word);
    if (c.output) {
      EXPECT_EQ(parsed.value(), *c.output) << c.word;
    } else {
      // The message is written out for "json", the one refused word in the list. Another refused
      // word would need its own text here.
      EXPECT_EQ(parsed.error().message(),
                "invalid search pattern: output is \"lines\", \"files\" or \"count\", not \"json\"");
    }
  }
  GrepResult result;
  const auto a = *vpath::parse("/a"), b = *vpath::parse("/b");
  result.matches = {{a, 1, "x", false}, {a, 2, "y", true}, {b, 1, "z", false}, {a, 9, "w", false}};
  // A path is left out only when it repeats the one just before it, so a, a, b, a gives a, b, a.
  // One entry per file therefore depends on matches being grouped by file.
  EXPECT_EQ(result_files(result), (std::vector<VPath>{a, b, a}));
  // The matches are still filled in, so this also shows that the file list takes precedence when
  // it has entries.
  result.files = {{b, std::nullopt, 1}};
  EXPECT_EQ(result_files(result), (std::vector<VPath>{b}));

  // ordered_json keeps keys in the order they were added, where the plain json type would sort
  // them by name. The context key is written only for context lines.
  EXPECT_EQ(nlohmann::ordered_json(result.matches[0]).dump(), R"({"path":"/a","line":1,"text":"x"})");
  EXPECT_EQ(nlohmann::ordered_json(result.matches[1]).dump(), R"({"path":"/a","line":2,"text":"y","context":true})");
}

}  // namespace
}  // namespace pemrik_core::search
