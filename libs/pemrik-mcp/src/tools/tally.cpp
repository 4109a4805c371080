// tally: exact counts over what the app may see, as a total or grouped, optionally adding up
// amounts.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/tally.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>
#include <cctype>

namespace pemrik_mcp {
namespace {

// True for a missing value, an empty string or whitespace alone; the empty string passes because
// std::all_of is true for an empty range.
bool blank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// Path and filter are read before by and count, so their errors are reported first; the counting
// starts once all four have been accepted.
CallOutcome PemrikServer::tally(const TallyArgs& args) const {
  return run("tally", summary::tally(args), [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    namespace tally = pemrik_core::tally;
    auto path = pemrik_core::vpath::parse(args.path.value_or("/"));
    if (!path) return std::unexpected(path.error());
    auto files = pemrik_core::tools::filter(args.where, args.after, args.before);
    if (!files) return std::unexpected(files.error());
    tally::TallyOptions options;
    // A blank by leaves options.by as TallyOptions sets it, and count below works the same way.
    // Since blank is true for a missing value, *args.by is reached only when there is one.
    if (!blank(args.by)) {
      auto by = tally::GroupBy::parse(*args.by);
      if (!by) return std::unexpected(by.error());
      options.by = *by;
    }
    if (!blank(args.count)) {
      auto unit = tally::parse_unit(*args.count);
      if (!unit) return std::unexpected(unit.error());
      options.count = *unit;
    }
    options.path = *path;
    options.filter = std::move(*files);
    options.glob = args.glob;
    options.pattern = args.pattern;
    options.sum = args.sum;
    options.limit = args.limit.value_or(25);
    options.include_archive = args.include_archive;
    options.regex = args.regex.value_or(false);
    auto result = tally::tally(drive, access, options);
    if (!result) return std::unexpected(result.error());
    std::vector<std::string> paths;
    // A group without an example adds no path, so this list can be shorter than the list of
    // groups.
    for (const auto& group : result->groups)
      if (group.example) paths.push_back(group.example->str());
    return TextDone{pemrik_core::format::tally(*result), std::move(paths)};
  });
}

}  // namespace pemrik_mcp
