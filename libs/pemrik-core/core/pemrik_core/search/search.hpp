// The drive's text search: looks for a pattern line by line in the text of the files an AI
// app may see below a folder and reports matching lines (with context), matching files, or
// counts, within caps per file and in total. The MCP server's and the Ask agent's grep tools
// and the desktop's search box call it; `render::grep` renders its result for AI apps.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemrik_core::search {

enum class GrepOutput : std::uint8_t { Lines = 0, Files = 1, Count = 2 };

// "lines", "content" or nothing; "files", "paths" or "files_with_matches"; "count" or
// "counts" (trimmed, any case). Another word is a `Pattern` error naming the three.
Result<GrepOutput> parse_grep_output(std::string_view word);

struct GrepOptions {
  std::string pattern;
  VPath path;
  std::vector<std::string> all_of;  // words that must each occur somewhere in the file
  walk::FileFilter filter;
  std::optional<std::string> glob;
  std::uint64_t context = 0;
  std::uint64_t max_results = 100;
  std::uint64_t per_file = 10;
  std::uint64_t width = 300;
  bool include_archive = false;
  bool regex = false;
  std::optional<bool> case_sensitive;  // absent: smart case
  GrepOutput output = GrepOutput::Lines;
  walk::Sort sort = walk::Sort::Path;
};

// One reported line; `text` is the line as shown (see `snippet`).
struct GrepMatch {
  VPath path;
  std::uint64_t line = 0;
  std::string text;
  bool context = false;
  bool operator==(const GrepMatch&) const = default;
};

// One reported line as a result holds it, valid while the result is unchanged.
struct GrepLine {
  const VPath& path;
  std::uint64_t line = 0;
  std::string_view text;
  bool context = false;
  GrepMatch owned() const { return GrepMatch{path, line, std::string(text), context}; }
  bool operator==(const GrepLine& other) const {
    return line == other.line && context == other.context && text == other.text && path == other.path;
  }
  bool operator==(const GrepMatch& match) const {
    return line == match.line && context == match.context && text == match.text && path == match.path;
  }
};

// The reported lines of one file: its path once, and the lines' text with a small record
// for each line in one stretch of memory.
class FileLines {
public:
  FileLines() = default;
  explicit FileLines(VPath path) : path_(std::move(path)) {}

  void add(std::uint64_t line, std::string_view text, bool context);
  // A copy of these lines with `path`, their text and records put together in a block this
  // thread fills with the lines of one file after another (the files' lines keep it).
  FileLines exact(const VPath& path) const;
  void clear();

  const VPath& path() const { return path_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint64_t line(std::size_t i) const { return record(i).number & ~kContext; }
  bool context(std::size_t i) const { return (record(i).number & kContext) != 0; }
  std::string_view text(std::size_t i) const {
    const std::size_t start = record(i).start;
    const std::size_t end = i + 1 < count_ ? record(i + 1).start : text_size_;
    return std::string_view((packed_ ? packed_ : adding_text_.data()) + start, end - start);
  }
  GrepLine operator[](std::size_t i) const { return GrepLine{path_, line(i), text(i), context(i)}; }
  bool any_context() const { return any_context_; }
  std::size_t bytes() const { return text_size_; }

private:
  static constexpr std::uint64_t kContext = std::uint64_t{1} << 63;
  // The line number, with the top bit set for a context line, and where its text starts.
  struct Record {
    std::uint64_t number = 0;
    std::uint64_t start = 0;
  };
  Record record(std::size_t i) const {
    if (!packed_) return adding_[i];
    Record r;
    std::memcpy(&r, packed_ + text_size_ + i * sizeof(Record), sizeof(Record));
    return r;
  }
  VPath path_;
  // Once put together: the text, then the records, in a block shared with other files.
  std::shared_ptr<const char[]> block_;
  const char* packed_ = nullptr;
  // While lines are added.
  std::string adding_text_;
  std::vector<Record> adding_;
  std::size_t text_size_ = 0;
  std::size_t count_ = 0;
  bool any_context_ = false;
};

// The reported lines of a search, file by file in search order, read as one list of lines.
class GrepLines {
public:
  class iterator {
  public:
    using value_type = GrepLine;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    iterator(const std::vector<FileLines>* files, std::size_t file, std::size_t at)
        : files_(files), file_(file), at_(at) {}
    GrepLine operator*() const { return (*files_)[file_][at_]; }
    iterator& operator++() {
      if (++at_ == (*files_)[file_].size()) {
        ++file_;
        at_ = 0;
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return file_ == other.file_ && at_ == other.at_; }

  private:
    const std::vector<FileLines>* files_ = nullptr;
    std::size_t file_ = 0;
    std::size_t at_ = 0;
  };

  GrepLines() = default;
  GrepLines(std::initializer_list<GrepMatch> lines);

  // A line is kept with the file before it when their paths are the same.
  void push_back(const GrepMatch& match);
  // Keeps a file's lines; nothing for a file without lines.
  void append(FileLines&& file);

  std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
  bool empty() const { return ends_.empty(); }
  GrepLine operator[](std::size_t i) const;
  GrepLine front() const { return files_.front()[0]; }
  GrepLine back() const { return files_.back()[files_.back().size() - 1]; }
  iterator begin() const { return iterator(&files_, 0, 0); }
  iterator end() const { return iterator(&files_, files_.size(), 0); }

  std::span<const FileLines> files() const { return files_; }
  bool any_context() const { return any_context_; }
  std::vector<GrepMatch> owned() const;

  bool operator==(const GrepLines& other) const;
  bool operator==(const std::vector<GrepMatch>& other) const;

private:
  std::vector<FileLines> files_;
  std::vector<std::size_t> ends_;  // the lines up to and with each file
  bool any_context_ = false;
};

// One file of a files-output search.
struct FileHit {
  VPath path;
  std::optional<std::string> modified;  // local RFC 3339 with seconds and offset
  std::uint64_t lines = 0;
  bool operator==(const FileHit&) const = default;
};

// A live folder whose source failed while it was searched: the folder and the source's
// sentence.
struct LiveFailure {
  VPath place;
  std::string sentence;
  bool operator==(const LiveFailure&) const = default;
};

struct GrepResult {
  GrepLines matches;
  std::vector<FileHit> files;
  std::uint64_t searched = 0;
  std::uint64_t files_matched = 0;
  std::uint64_t lines_matched = 0;
  std::uint64_t not_read_yet = 0;
  bool stopped = false;
  // One entry a live folder, its first failure.
  std::vector<LiveFailure> live_failures;
};

// {"path", "line", "text"} and "context": true only for context lines, in that order.
void to_json(nlohmann::ordered_json& json, const GrepMatch& match);
void to_json(nlohmann::ordered_json& json, const GrepLine& line);

// The files of a result, for activity records and sources: the listed files when there are
// any, else the path of each match with a repeat right after itself left out.
std::vector<VPath> result_files(const GrepResult& result);

// The shown form of a line: at most `width` characters, a third of them before the match
// at byte offset `anchor`, with "…" where text was cut off.
std::string snippet(std::string_view line, std::size_t anchor, std::size_t width);

// Whether any line of the text matches (no context, binary and byte-order marks as in a search).
bool has_matching_line(const LineMatcher& matcher, std::string_view text);

// A text to search: a file on disk, or text held in memory (decoded older encodings, live
// documents).
using GrepText = std::variant<std::filesystem::path, std::string>;

// One file the search reads, its text source already chosen, and its modification time.
struct GrepCandidate {
  VPath path;
  GrepText text;
  std::optional<std::string> modified;
};

// A file right inside a folder held open, by its name there; `short_reads_end`: the folder's
// file system ends a read short only at a file's end (`files::short_reads_end_files`).
struct NamedFile {
  int folder = -1;
  std::string_view name;
  bool short_reads_end = false;
};

// The state of one search: its matchers, caps and the result being built. Files are added in
// search order, one at a time; the result does not depend on how many threads read them.
class GrepRun {
public:
  // Checks the options and builds the matchers; a bad pattern, glob or all-of word is the
  // `Pattern` error, before any file is read.
  static Result<GrepRun> start(const GrepOptions& options);
  GrepRun(GrepRun&&) noexcept;
  GrepRun& operator=(GrepRun&&) noexcept;
  ~GrepRun();

  enum class Next { Continue, Stop };

  // What searching one file found, before it is added to the result.
  struct Found {
    enum class Kind : std::uint8_t { Skipped, Counted, TooCostly } kind = Kind::Skipped;
    std::uint64_t counted = 0;
    FileLines matches;
  };
  // Searches one file or text as if it were the first of the search; reads nothing of the
  // result, so several threads may look at files at once.
  Found look(const VPath& path, const GrepText& text) const;
  // The same for a file opened by its name below its folder's descriptor, following no link;
  // nothing where the search needs the text whole (a date span).
  std::optional<Found> look_at(const VPath& path, const NamedFile& file) const;
  // Adds what `look` found in a file to the result, files in search order; where the total
  // cap falls inside the file, it is searched again for the lines left. Stop means a cap was
  // reached and the search is over; a pattern that needs too much work is the `Pattern` error.
  Result<Next> add(const VPath& path, const GrepText& text, Found&& found, const std::optional<std::string>& modified);
  // Whether `add` would search the file's text again for what a look found in it (the total
  // cap falls inside the file), so a caller that has to make the text source can skip it.
  bool searches_again(const Found& found) const;
  // Looks at one file and adds it.
  Result<Next> search(const VPath& path, const GrepText& text, const std::optional<std::string>& modified);

  // Reads the files below the drive's root from the root's descriptor, following no link
  // (a file swapped for a link is unreadable); files elsewhere are read as they are.
  void read_below(const disk::Root& root);

  // The result so far.
  const GrepResult& result() const;
  GrepResult& result();
  const GrepOptions& options() const;

private:
  struct State;
  explicit GrepRun(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Gives the text of a file to search, or nothing for a file that is skipped and not counted.
using TextChooser = std::function<std::optional<GrepText>(const GrepCandidate&)>;
// Gives the next file to search, or nothing at the end.
using CandidateSource = std::function<std::optional<GrepCandidate>()>;

// Searches files in the order given, read on the walk's working threads (`threads`, or as
// many as the walk's rule gives) and added to the run one at a time in that order; the text
// of each is the candidate's own, or what `choose` gives on the reading thread.
Result<GrepRun::Next> search_files(GrepRun& run, const CandidateSource& next, const TextChooser& choose = nullptr,
                                   unsigned threads = 0);
Result<GrepRun::Next> search_files(GrepRun& run, std::span<const GrepCandidate> candidates,
                                   const TextChooser& choose = nullptr);

// The text search of the drive: the files below `options.path` that the access may search
// (drive files through their extracted text, plain text files as they are), within the
// options' caps. A path the access may not see is reported like a missing one.
Result<GrepResult> grep(const Drive& drive, const Access& access, const GrepOptions& options);

// A whole search over files already chosen (the candidates of `walk::candidate_files` with their
// text targets): the drive part of `grep`, without the live mounts.
Result<GrepResult> grep_candidates(const GrepOptions& options, std::span<const GrepCandidate> candidates);

}  // namespace pemrik_core::search
