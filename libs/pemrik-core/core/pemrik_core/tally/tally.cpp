#include "pemrik_core/tally/tally.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/tally/count.hpp"
#include "pemrik_core/tally/filter.hpp"
#include "pemrik_core/tally/group.hpp"
#include "pemrik_core/tally/result.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/traverse.hpp"

#include <ctime>

namespace pemrik_core::tally {
namespace {

using namespace std::chrono;

std::unexpected<Error> refuse(std::string sentence) { return fail(error::Pattern{std::move(sentence)}); }

}  // namespace

Result<Unit> parse_unit(std::string_view word) {
  const std::string w = unicode::lower(unicode::trim(word));
  if (w == "file" || w == "files" || w == "emails" || w == "documents") return Unit::Files;
  if (w == "line" || w == "lines" || w == "entries" || w == "messages") return Unit::Lines;
  return refuse("count is \"files\" or \"lines\", not " + error::quote(w));
}

std::optional<search::LocalTime> local_time(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return search::LocalTime{seconds{unix_seconds + tm.tm_gmtoff}};
}

Result<TallyResult> tally(const Drive& drive, const Access& access, const TallyOptions& options) {
  const auto plan = plan_of(options);
  if (!plan) return std::unexpected(plan.error());
  TallyResult result;
  result.folder = disk::resolve(drive.disk(), options.path).value_or(options.path);
  result.unit = plan->unit;
  result.by_date = options.by && options.by->by_date();
  if (options.by) result.by = options.by->name();

  // In walk order, folders read and files counted on the working threads; each file's
  // items are added on this thread in that order. Every folder and file is opened below one
  // descriptor of the drive's folder, held for the call as the text search holds it.
  files::HeldRoot held_root(drive.root());
  auto tree = counted_files(drive, access, options, *plan);
  if (!tree) return std::unexpected(tree.error());
  auto live = live_places(drive, access, result.folder, options.include_archive);

  Buckets buckets;
  const std::size_t folder_depth = result.folder.depth();
  // A pattern that needs more work than the limits allow ends the count with the search's
  // sentence rather than giving a count that silently leaves lines out.
  bool too_costly = false;
  walk::TraversalEnd end;
  if (*tree) {
    walk::Traversal<walk::CandidateTree::Entry, FileTally> traversal(
        walk::working_threads(),
        [&](walk::CandidateTree::Entry& entry) { return count_file(drive, *plan, options, folder_depth, entry); },
        [&](walk::CandidateTree::Entry& entry, FileTally& counted) {
          if (counted.looked) ++result.files_looked_at;
          for (const auto& item : counted.items) buckets.add(item.amount, item.keys, plan->by.has_value(), entry.item);
          buckets.counted += counted.lines;
          if (!counted.items.empty() || counted.lines > 0) ++result.files_counted;
          too_costly = counted.too_costly;
          return !too_costly;
        });
    end = traversal.run(**tree);
  }
  if (too_costly) return refuse(std::string(search::kTooCostly));
  result.not_in_full = not_in_full(drive, access, result.folder, options.include_archive, std::move(live), end.not_read_yet);
  render_groups(result, std::move(buckets), options.limit, plan->sum.has_value());
  return result;
}

}  // namespace pemrik_core::tally
