#include "pemrik_core/render/grep.hpp"

#include "pemrik_core/format.hpp"
#include "pemrik_core/render/listing.hpp"
#include "pemrik_core/search/long_answer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <vector>

namespace pemrik_core::render {
namespace {

const char* plural(std::uint64_t n, const char* many) { return n == 1 ? "" : many; }

std::size_t digits(std::uint64_t n) {
  std::size_t count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

// The lines of files [from, to) as the answer shows them: a file's path before its first
// line (the file before `from` tells whether the same file went on), "--" between lines
// apart when there are context lines. `size` counts the bytes; `write` puts them at `at`.
class Lines {
public:
  Lines(std::span<const search::FileLines> files, bool any_context) : files_(files), any_context_(any_context) {}

  std::size_t size(std::size_t from, std::size_t to) const {
    std::size_t size = 0;
    for (std::size_t f = from; f < to; ++f) {
      const auto& file = files_[f];
      if (new_file(f)) size += (f == 0 ? 0 : 1) + file.path().str_size() + 1;
      size += file.bytes() + 3 * file.size();
      for (std::size_t i = 0; i < file.size(); ++i) {
        size += digits(file.line(i));
        if (gap_before(f, i)) size += 3;
      }
    }
    return size;
  }

  // Gives the matching lines written (context lines are not counted).
  std::uint64_t write(std::size_t from, std::size_t to, char* at) const {
    std::uint64_t shown = 0;
    for (std::size_t f = from; f < to; ++f) {
      const auto& file = files_[f];
      if (new_file(f)) {
        if (f != 0) *at++ = '\n';
        at = file.path().write_str(at);
        *at++ = '\n';
      }
      for (std::size_t i = 0; i < file.size(); ++i) {
        if (gap_before(f, i)) at = std::copy_n("--\n", 3, at);
        const std::uint64_t line = file.line(i);
        at = std::to_chars(at, at + digits(line), line).ptr;
        const bool context = file.context(i);
        *at++ = context ? '-' : ':';
        *at++ = ' ';
        const std::string_view text = file.text(i);
        at = std::copy(text.begin(), text.end(), at);
        *at++ = '\n';
        if (!context) ++shown;
      }
    }
    return shown;
  }

private:
  // Whether file `f` starts another path than the file before it (files of one path may
  // follow one another).
  bool new_file(std::size_t f) const { return f == 0 || files_[f - 1].path() != files_[f].path(); }

  // Whether line `i` of file `f` is apart from the line shown before it in the same path.
  bool gap_before(std::size_t f, std::size_t i) const {
    if (!any_context_) return false;
    if (i > 0) return files_[f].line(i) > files_[f].line(i - 1) + 1;
    if (new_file(f)) return false;
    const auto& previous = files_[f - 1];
    return files_[f].line(0) > previous.line(previous.size() - 1) + 1;
  }

  std::span<const search::FileLines> files_;
  bool any_context_;
};

}  // namespace

std::string grep(const search::GrepResult& result) {
  std::string waiting;
  if (result.not_read_yet > 0)
    waiting = fmt::format(
        "\n{} document{} in linked folders not read yet (Pemrik reads them in the background): they may match "
        "too. cat one to read it now, or search again later.",
        result.not_read_yet, plural(result.not_read_yet, "s"));
  // Live folders whose service failed, one line each, so that no failure reads as no match.
  std::string failed;
  for (const auto& failure : result.live_failures)
    failed += fmt::format("{} couldn't be searched: {}\n", failure.place.str(), failure.sentence);
  if (result.files_matched == 0) {
    if (!failed.empty())
      return failed +
             fmt::format("No other matches (searched {} file{}).", result.searched, plural(result.searched, "s")) +
             waiting;
    // A search that stopped before the end (a live account held back, a walk bound) can't say
    // there is nothing.
    if (result.stopped)
      return fmt::format("No matches (searched {} file{}), but the search stopped early, so there may be matches it "
                         "didn't reach: search again later, or narrow the folder.",
                         result.searched, plural(result.searched, "s")) +
             waiting;
    return fmt::format("No matches (searched {} file{}). Try other wordings together (regex: a|b|c) or shorter words.",
                       result.searched, plural(result.searched, "s")) +
           waiting;
  }

  std::string out;
  for (const auto& hit : result.files) {
    const std::string day = hit.modified ? std::string(", ").append(day_of(hit.modified)) : "";
    out += fmt::format("{}  ({} line{}{})\n", hit.path.str(), hit.lines, plural(hit.lines, "s"), day);
  }
  if (!result.files.empty()) out += '\n';

  // A long answer is sized and written in pieces on several threads, straight into its
  // place, each piece a run of whole files: one thread going over hundreds of thousands of
  // lines made elsewhere waits on memory more than it works.
  const auto files = result.matches.files();
  const std::size_t pieces = std::min(search::pieces_for(result.matches.size()), std::max<std::size_t>(files.size(), 1));
  // The first file of each piece: the one holding the piece's first share of the lines.
  std::vector<std::size_t> piece_from(pieces + 1, files.size());
  piece_from[0] = 0;
  {
    std::size_t piece = 1, lines = 0;
    for (std::size_t f = 0; f < files.size() && piece < pieces; ++f) {
      while (piece < pieces && lines >= result.matches.size() * piece / pieces) piece_from[piece++] = f;
      lines += files[f].size();
    }
  }
  const Lines lines(files, result.matches.any_context());
  std::vector<std::size_t> offset(pieces + 1, 0);
  search::run_pieces(pieces,
                     [&](std::size_t piece) { offset[piece + 1] = lines.size(piece_from[piece], piece_from[piece + 1]); });
  offset[0] = out.size();
  for (std::size_t i = 0; i < pieces; ++i) offset[i + 1] += offset[i];
  std::vector<std::uint64_t> shown_in(pieces, 0);
  // Room for the closing sentences too.
  out.reserve(offset[pieces] + 256);
  out.resize_and_overwrite(offset[pieces], [&](char* data, std::size_t size) {
    search::run_pieces(pieces, [&](std::size_t piece) {
      shown_in[piece] = lines.write(piece_from[piece], piece_from[piece + 1], data + offset[piece]);
    });
    return size;
  });
  std::uint64_t shown = 0;
  for (const auto count : shown_in) shown += count;

  const std::uint64_t n = result.files_matched, m = result.lines_matched, k = result.searched;
  if (!result.files.empty()) {
    out += fmt::format("{} file{} match ({} line{}; searched {}).", format::count(n), plural(n, "s"), format::count(m),
                       plural(m, "s"), format::count(k));
    if (result.files.size() < n)
      out += fmt::format(" The first {} are listed; narrow it, or sort by newest.", result.files.size());
  } else if (result.matches.empty()) {
    out += fmt::format("{} matching line{} in {} file{} (searched {}).", format::count(m), plural(m, "s"),
                       format::count(n), plural(n, "s"), format::count(k));
  } else {
    out += fmt::format("\n{} match{} in {} file{} (searched {}).", shown, plural(shown, "es"), n, plural(n, "s"), k);
  }
  if (result.stopped) {
    if (result.files.empty() && !result.matches.empty())
      out += " Stopped early; there may be more \u2014 narrow the folder or pattern, or ask for files or count for "
             "exact totals.";
    else
      out += " A live account stopped at its search limit, so there may be more there.";
  }
  if (!failed.empty()) {
    if (!out.ends_with('\n')) out += '\n';
    out += failed;
  }
  if (!waiting.empty()) {
    if (!out.ends_with('\n')) out += '\n';
    out += waiting.substr(1);
    out += '\n';
  }
  return out;
}

}  // namespace pemrik_core::render
