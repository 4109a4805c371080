#include "pemrik_core/render/grep.hpp"

#include "pemrik_core/format.hpp"
#include "pemrik_core/render/listing.hpp"
#include "pemrik_core/search/long_answer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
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

// The lines of matches [from, to) as the answer shows them: a file's path before its first
// line (the match before `from` tells whether the file began earlier), "--" between lines
// apart when there are context lines. `size` counts the bytes; `write` puts them at `at`.
class Lines {
public:
  Lines(const std::vector<search::GrepMatch>& matches, bool any_context) : matches_(matches), any_context_(any_context) {}

  std::size_t size(std::size_t from, std::size_t to) const {
    std::size_t size = 0;
    each(from, to, [&](const search::GrepMatch& match, bool new_file, bool gap, bool first) {
      if (new_file) size += (first ? 0 : 1) + match.path.str_size() + 1;
      if (gap) size += 3;
      size += digits(match.line) + 2 + match.text.size() + 1;
    });
    return size;
  }

  // Gives the matching lines written (context lines are not counted).
  std::uint64_t write(std::size_t from, std::size_t to, char* at) const {
    std::uint64_t shown = 0;
    each(from, to, [&](const search::GrepMatch& match, bool new_file, bool gap, bool first) {
      if (new_file) {
        if (!first) *at++ = '\n';
        at = match.path.write_str(at);
        *at++ = '\n';
      }
      if (gap) at = std::copy_n("--\n", 3, at);
      at = std::to_chars(at, at + digits(match.line), match.line).ptr;
      *at++ = match.context ? '-' : ':';
      *at++ = ' ';
      at = std::copy(match.text.begin(), match.text.end(), at);
      *at++ = '\n';
      if (!match.context) ++shown;
    });
    return shown;
  }

private:
  template <class Visit>
  void each(std::size_t from, std::size_t to, const Visit& visit) const {
    const search::GrepMatch* previous = from > 0 ? &matches_[from - 1] : nullptr;
    for (std::size_t i = from; i < to; ++i) {
      const auto& match = matches_[i];
      const bool new_file = !previous || previous->path != match.path;
      visit(match, new_file, !new_file && any_context_ && match.line > previous->line + 1, i == 0);
      previous = &match;
    }
  }

  const std::vector<search::GrepMatch>& matches_;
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

  const auto& matches = result.matches;
  const bool any_context = std::any_of(matches.begin(), matches.end(), [](const auto& m) { return m.context; });
  // A long answer is sized and written in pieces on several threads, straight into its
  // place: one thread going over hundreds of thousands of lines made elsewhere waits on
  // memory more than it works.
  const std::size_t pieces = search::pieces_for(matches.size());
  const auto piece_from = [&](std::size_t piece) { return matches.size() * piece / pieces; };
  const Lines lines(matches, any_context);
  std::vector<std::size_t> offset(pieces + 1, 0);
  search::run_pieces(pieces,
                     [&](std::size_t piece) { offset[piece + 1] = lines.size(piece_from(piece), piece_from(piece + 1)); });
  offset[0] = out.size();
  for (std::size_t i = 0; i < pieces; ++i) offset[i + 1] += offset[i];
  std::vector<std::uint64_t> shown_in(pieces, 0);
  // Room for the closing sentences too.
  out.reserve(offset[pieces] + 256);
  out.resize_and_overwrite(offset[pieces], [&](char* data, std::size_t size) {
    search::run_pieces(pieces, [&](std::size_t piece) {
      shown_in[piece] = lines.write(piece_from(piece), piece_from(piece + 1), data + offset[piece]);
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
