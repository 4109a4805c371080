/*
 * Writes the totals sentence, then the groups as aligned rows, then notes on what the rows leave
 * out. The rows take two passes, since a column's width is known only once its widest text has
 * been made.
 */
#include "pemrik_core/render/tally.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pemrik_core::render {
namespace {

// Counts code points, not bytes, so a sign such as "€", three bytes in UTF-8, pads as one column.
std::size_t width_of(const std::string& s) { return unicode::code_points(s).size(); }

std::string right(const std::string& s, std::size_t width) {
  const auto w = width_of(s);
  // The test keeps the unsigned subtraction from wrapping when the text is wider than the column.
  return std::string(w < width ? width - w : 0, ' ') + s;
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::string tally(const tally::TallyResult& r) {
  const std::string unit = r.unit == tally::Unit::Lines ? "line" : "file";
  std::string out =
      fmt::format("{} {}{} counted in {} ({} file{} looked at)", format::count(r.counted), unit, plural(r.counted),
                  r.folder.str(), format::count(r.files_looked_at), plural(r.files_looked_at));
  if (r.total) out += ", adding up to " + format::amount(*r.total);
  // Ends the sentence begun above in one of three ways: no grouping asked for, groups found, or a
  // grouping whose key turned up nowhere.
  if (!r.by)
    out += ".\n";
  else if (r.distinct > 0)
    out += fmt::format(", by {}: {} different.\n", *r.by, format::count(r.distinct));
  else
    out += fmt::format(", but none had a {}.\n", *r.by);

  std::vector<std::string> counts, amounts;
  bool any_amount = false;
  std::size_t count_width = 0, amount_width = 0;
  for (const auto& g : r.groups) {
    counts.push_back(format::count(g.count));
    // A group with no amount still adds an empty text, so that `counts`, `amounts` and `r.groups`
    // share one index.
    amounts.push_back(g.amount ? format::amount(*g.amount) : "");
    any_amount = any_amount || g.amount.has_value();
    count_width = std::max(count_width, width_of(counts.back()));
    amount_width = std::max(amount_width, width_of(amounts.back()));
  }
  for (std::size_t i = 0; i < r.groups.size(); ++i) {
    const auto& g = r.groups[i];
    out += right(counts[i], count_width) + "  ";
    // The amount column appears once one group has an amount; groups without one then get blanks
    // of the same width.
    if (any_amount) out += right(amounts[i], amount_width) + "  ";
    out += g.label;
    if (!r.by_date && g.example) out += "  \u2014 e.g. " + g.example->str();
    out += '\n';
  }
  // With 12 distinct keys and 10 groups listed, the note says 2; the comparison also keeps the
  // subtraction from going below zero.
  if (r.distinct > r.groups.size()) {
    const auto n = r.distinct - r.groups.size();
    if (r.by_date)
      out += fmt::format("\u2026 {} earlier not shown (they're in the total); narrow the dates to see them.\n", n);
    else
      out += fmt::format("\u2026 {} more not shown (they're in the total).\n", n);
  }
  if (r.by && r.without_key > 0)
    out += fmt::format("{} {}{} had no {}.\n", format::count(r.without_key), unit, plural(r.without_key), *r.by);
  if (!r.not_in_full.empty()) {
    std::string paths;
    for (const auto& p : r.not_in_full) paths += (paths.empty() ? "" : ", ") + p.str();
    out += "Not counted in full, as they're read live or have documents not read yet: " + paths +
           ". Search them with grep.\n";
  }
  return out;
}

}  // namespace pemrik_core::render
