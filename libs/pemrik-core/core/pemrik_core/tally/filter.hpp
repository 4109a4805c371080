// What a count takes in: the unit counted, the pattern a file or line must match, the sum
// expression, the name glob and the files of the folder that pass them, and the lines of a
// text that may match a plain pattern.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/candidates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::tally {

// A count's request made ready: its expressions compiled once for the run.
struct Plan {
  Unit unit = Unit::Files;
  std::optional<GroupBy::Kind> by;
  std::optional<std::string> pattern_text;  // absent when empty
  std::optional<Expression> pattern, sum;
  std::optional<glob::Glob> glob;
  // A count of the lines matching a pattern, with nothing added up and nothing grouped,
  // looks for the lines as the text search's count does: with the search's line matcher.
  std::optional<search::LineMatcher> lines_matcher;
  // Whether the walk reads the files' times (the search's count asks only for a heading).
  bool listed_metadata = true;
  // Whether a line's date is asked for; else a plain pattern is looked for in the whole
  // text and only the lines holding it are read.
  bool dated = false;
  bool literal = false;  // the pattern is plain text

  bool wants_headers() const { return unit == Unit::Lines || by == GroupBy::Kind::Field; }
  bool wants_text() const { return unit == Unit::Lines || pattern || sum; }
};

// The `Pattern` error of a grouping by match without a pattern, or of an expression or glob
// that does not compile.
Result<Plan> plan_of(const TallyOptions& options);

// The files counted: the folder's candidates, plain text files left by their names; none
// (and no error) for a folder that exists only inside a live mount the app can see.
Result<std::optional<walk::CandidateTree>> counted_files(const Drive& drive, const Access& access,
                                                         const TallyOptions& options, const Plan& plan);

// Whether a text holds an upper-case letter (ASCII or Unicode).
bool has_upper(std::string_view s);

// The lines of `text` as `lines_of` gives them that may match a pattern of plain text: the
// pattern is looked for in pieces of whole lines of about 64 KiB (so its work limits hold
// per piece, as in the text search), and only the line where it is found is handed over,
// to be checked on its own. `on_line` answers false to stop.
template <class OnLine>
void lines_holding(const Expression& pattern, std::string_view text, bool* too_costly, OnLine&& on_line) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t piece_end = text.size();
    if (text.size() - pos > kPiece) {
      const auto nl = text.find('\n', pos + kPiece);
      piece_end = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    const auto found = pattern.find(text.substr(0, piece_end), pos, too_costly);
    if (!found || found->start >= piece_end) {
      pos = piece_end;
      continue;
    }
    // The line holding the match's first byte (a line feed ends the line before it).
    const std::size_t at = found->start;
    const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    const auto nl = text.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    if (!on_line(line)) return;
    pos = end + 1;
  }
}

}  // namespace pemrik_core::tally
