/*
 * Answers a recall question over the drive in two passes: candidate files are read once and their
 * passages scored, then hits are built from the best picks. The root and the candidates are
 * settled first, and a failure in either ends the call with its error. The first read's file list
 * is shared by ranking, filling and selection, so it has to outlive them all. The rest orders
 * hits, writes their headers and spots questions about earlier replies.
 */
#include "pemrik_core/recall/recall.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/recall/answer.hpp"
#include "pemrik_core/recall/candidates.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/ranking.hpp"
#include "pemrik_core/recall/reading.hpp"
#include "pemrik_core/recall/scoring.hpp"
#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/walk/traverse.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <algorithm>
#include <utility>

namespace pemrik_core::recall {
namespace {

constexpr std::string_view kDot = " \u00B7 ";
std::string with_parts(std::string head, const RecallHit& hit) {
  if (hit.date) head += std::string(kDot) + *hit.date;
  if (hit.who) head += std::string(kDot) + *hit.who;
  return head;
}

}  // namespace

// Higher score first, then dated before undated, later date, path and line. `rank` applies the
// same order to passages before their hits exist, so a change here must be made there too, or the
// wrong candidates are dropped.
std::weak_ordering RecallHit::rank_cmp(const RecallHit& a, const RecallHit& b) {
  if (auto c = std::strong_order(b.score, a.score); c != 0) return c;
  if (a.date.has_value() != b.date.has_value()) return a.date ? std::weak_ordering::less : std::weak_ordering::greater;
  if (a.date && *a.date != *b.date) return *b.date <=> *a.date;
  if (auto c = a.path <=> b.path; c != 0) return c;
  return a.line <=> b.line;
}

std::string header(const RecallHit& hit) { return with_parts(hit.path.str() + ":" + std::to_string(hit.line), hit); }

std::string context_header(const RecallHit& hit) {
  return with_parts("\u21B3 line " + std::to_string(hit.line), hit);
}

bool asks_about_assistant(std::string_view query) {
  // Compiled once, on the first call. At most one word may stand between "you" and the verb: "you
  // also suggested" matches, "you have already suggested" does not.
  static const auto pattern = tally::Expression::compile_fixed(
      "(?i)\\byou (?:\\w+ )?(?:told|suggested|recommended|mentioned|said|gave|provided|listed|explained|shared|"
      "proposed|advised|described|outlined|helped)\\b|\\b(?:remind me|you were|your (?:suggestion|recommendation|"
      "advice|answer))\\b",
      true);
  // A pattern that failed to compile counts as no match.
  return pattern && pattern->find(query).has_value();
}

Result<RecallResult> recall(const Drive& drive, const Access& access, const RecallOptions& options) {
  return recall(drive, access, options, walk::working_threads());
}

Result<RecallResult> recall(const Drive& drive, const Access& access, const RecallOptions& options,
                            unsigned workers) {
  const auto root = recall_root(drive, access, options);
  if (!root) return std::unexpected(root.error());
  // Every folder and file of the call is opened below one descriptor of the drive's folder,
  // as the text search opens them.
  files::HeldRoot held_root(drive.root());
  auto candidates = candidate_files(drive, access, options, *root);
  if (!candidates) return std::unexpected(candidates.error());
  const Question question = analyse(options.query);
  const DateBounds bounds{options.after, options.before};
  // Without a tree the empty read still goes through ranking, giving zero counts and no picks.
  FirstRead read = candidates->tree ? read_files(drive, *candidates->tree, question, bounds, workers) : FirstRead{};
  // Empties the read's passages and key counts; only its files and totals may be used from here
  // on.
  Ranking ranking = rank(read, question, options);
  Fillings fillings(drive, read.files, ranking, bounds, workers);

  RecallResult result;
  result.searched = read.passages;
  result.matched = ranking.matched;
  result.hits = select_hits(fillings, read.files, ranking, question, options);
  result.unsearched = std::move(candidates->unsearched);
  // Folders read in place whose documents were not all read yet.
  if (read.not_read_yet > 0)
    for (auto& folder : in_place::folders_around(drive, access, root->root, options.include_archive))
      result.unsearched.push_back(std::move(folder));
  // Sorted first because `unique` drops only neighbouring equals, and a folder may have been added
  // from both sources.
  std::sort(result.unsearched.begin(), result.unsearched.end());
  result.unsearched.erase(std::unique(result.unsearched.begin(), result.unsearched.end()), result.unsearched.end());
  return result;
}

}  // namespace pemrik_core::recall
