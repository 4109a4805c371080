#include "pemrik_core/render/grep.hpp"

#include "pemrik_core/format.hpp"
#include "pemrik_core/render/listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace pemrik_core::render {
namespace {

const char* plural(std::uint64_t n, const char* many) { return n == 1 ? "" : many; }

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

  bool any_context = false;
  // Room for each line with its number and marks; a file's path line may grow it once more.
  std::size_t room = out.size() + 160;
  for (const auto& match : result.matches) {
    any_context = any_context || match.context;
    room += match.text.size() + 24;
  }
  out.reserve(room);
  const search::GrepMatch* previous = nullptr;
  std::uint64_t shown = 0;
  for (const auto& match : result.matches) {
    if (!previous || previous->path != match.path) {
      if (previous) out += '\n';
      out += match.path.str();
      out += '\n';
    } else if (any_context && match.line > previous->line + 1) {
      out += "--\n";
    }
    char number[24];
    out.append(number, std::to_chars(number, number + sizeof number, match.line).ptr);
    out += match.context ? "- " : ": ";
    out += match.text;
    out += '\n';
    if (!match.context) ++shown;
    previous = &match;
  }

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
