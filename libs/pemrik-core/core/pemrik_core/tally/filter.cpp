#include "pemrik_core/tally/filter.hpp"

#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/unicode.hpp"

#include <unicode/uchar.h>

namespace pemrik_core::tally {
namespace {

std::unexpected<Error> refuse(std::string sentence) { return fail(error::Pattern{std::move(sentence)}); }

}  // namespace

bool has_upper(std::string_view s) {
  for (char32_t c : unicode::code_points(s))
    if (u_isUUppercase(static_cast<UChar32>(c))) return true;
  return false;
}

Result<Plan> plan_of(const TallyOptions& options) {
  using K = GroupBy::Kind;
  Plan plan;
  plan.by = options.by ? std::optional<K>(options.by->kind) : std::nullopt;
  const auto by = plan.by;
  if (by == K::Sender || by == K::Match || by == K::Entry)
    plan.unit = Unit::Lines;
  else if (options.count)
    plan.unit = *options.count;

  plan.pattern_text = options.pattern && !options.pattern->empty() ? options.pattern : std::nullopt;
  const auto& pattern_text = plan.pattern_text;
  const auto sum_text = options.sum && !options.sum->empty() ? options.sum : std::nullopt;
  if (by == K::Match && !pattern_text)
    return refuse("grouping by match needs a pattern with a group to capture, e.g. \"\u2014 ([^\u00B7(]+)\" for artists");

  if (pattern_text) {
    const bool ignore = options.case_sensitive ? !*options.case_sensitive : !has_upper(*pattern_text);
    auto compiled = Expression::compile(*pattern_text, options.regex, ignore);
    if (!compiled) return std::unexpected(compiled.error());
    plan.pattern = std::move(*compiled);
  }
  if (sum_text) {
    auto compiled = Expression::compile(*sum_text, true, true);
    if (!compiled) return std::unexpected(compiled.error());
    plan.sum = std::move(*compiled);
  }
  if (options.glob) {
    auto compiled = glob::compile(*options.glob);
    if (!compiled) return std::unexpected(compiled.error());
    plan.glob = std::move(*compiled);
  }
  if (plan.unit == Unit::Lines && plan.pattern && !by && !plan.sum && !options.filter.has_span()) {
    const bool ignore = options.case_sensitive ? !*options.case_sensitive : !has_upper(*pattern_text);
    if (auto matcher = search::line_matcher(*pattern_text, options.regex, !ignore))
      plan.lines_matcher = std::move(*matcher);
  }
  // That count needs a file's time only to tell whether a matching line starting "## " is a
  // day heading, so its walk reads no file's metadata and such a file's time is asked then.
  plan.listed_metadata = !plan.lines_matcher;
  plan.dated = options.filter.has_span() || (by && options.by->by_date()) || by == K::Entry;
  plan.literal = plan.pattern && !options.regex;
  return plan;
}

Result<std::optional<walk::CandidateTree>> counted_files(const Drive& drive, const Access& access,
                                                         const TallyOptions& options, const Plan& plan) {
  auto tree = walk::candidate_tree(drive, access, options.path, plan.glob ? &*plan.glob : nullptr, options.filter,
                                   options.include_archive, plan.listed_metadata, true);
  if (!tree) {
    // A folder that exists only inside a live mount the app can see counts nothing.
    const auto inside = live::live_path(drive, options.path);
    if (!tree.error().is<error::NotFound>() || !inside || !access.can_see_in(drive, options.path))
      return std::unexpected(tree.error());
    return std::optional<walk::CandidateTree>{};
  }
  // Plain text files are read by their names below their folders, as the text search reads
  // them, their disk paths made only where they are needed.
  tree->in_place_by_name = true;
  return std::optional<walk::CandidateTree>{std::move(*tree)};
}

}  // namespace pemrik_core::tally
