// grep: the text of every file the app may see, as matching lines, matching files or totals.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>

namespace pemrik_mcp {

// Turns the call's arguments into GrepOptions, runs the search and formats the result. Path,
// filter, output and sort are read first, in that order, and the first failure is returned before
// any searching.
CallOutcome PemrikServer::grep(const GrepArgs& args) const {
  return run("grep", summary::grep(args), [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto path = pemrik_core::vpath::parse(args.path.value_or("/"));
    if (!path) return std::unexpected(path.error());
    auto files = pemrik_core::tools::filter(args.where, args.after, args.before);
    if (!files) return std::unexpected(files.error());
    auto output = pemrik_core::search::parse_grep_output(args.output.value_or(""));
    if (!output) return std::unexpected(output.error());
    auto sort = pemrik_core::walk::parse_sort(args.sort.value_or(""));
    if (!sort) return std::unexpected(sort.error());
    pemrik_core::search::GrepOptions options;
    options.pattern = args.pattern;
    options.path = *path;
    options.all_of = args.all_of.value_or(std::vector<std::string>{});
    // Moves the filter out of files, so files must not be read after this line.
    options.filter = std::move(*files);
    options.glob = args.glob;
    options.context = args.context.value_or(0);
    // A given value is held between 1 and 1000: 0 becomes 1 and 5000 becomes 1000. Without one the
    // limit is 100.
    options.max_results = args.max_results ? std::clamp<std::uint64_t>(*args.max_results, 1, 1000) : 100;
    // The caller has no argument for per_file or width; both are the same for every call.
    options.per_file = 10;
    options.width = 300;
    options.include_archive = args.include_archive;
    options.regex = args.regex.value_or(false);
    options.case_sensitive = args.case_sensitive;
    options.output = *output;
    options.sort = *sort;
    auto result = pemrik_core::search::grep(drive, access, options);
    if (!result) return std::unexpected(result.error());
    // The paths returned beside the text come from the result itself, not from the formatted
    // lines.
    std::vector<std::string> paths;
    for (const auto& file : pemrik_core::search::result_files(*result)) paths.push_back(file.str());
    return TextDone{pemrik_core::format::grep(*result), std::move(paths)};
  });
}

}  // namespace pemrik_mcp
