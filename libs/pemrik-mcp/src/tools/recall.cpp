// recall: the passages of the drive that best answer a question in plain words, within a
// token budget, from what the app may see.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/recall.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::recall(const RecallArgs& args) const {
  return run("recall", summary::recall(args), [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    // The dates are read first, so a call with a bad date and a bad path reports the date.
    auto span = pemrik_core::tools::filter(std::nullopt, args.after, args.before);
    if (!span) return std::unexpected(span.error());
    auto path = pemrik_core::vpath::parse(args.path.value_or("/"));
    if (!path) return std::unexpected(path.error());
    pemrik_core::recall::RecallOptions options;
    options.query = args.query;
    options.path = *path;
    options.max_tokens = args.max_tokens.value_or(8000);
    options.limit = args.limit.value_or(100);
    options.after = span->after;
    options.before = span->before;
    options.include_archive = args.include_archive;
    auto result = pemrik_core::recall::recall(drive, access, options);
    if (!result) return std::unexpected(result.error());
    std::vector<std::string> paths;
    paths.reserve(result->hits.size());
    for (const auto& hit : result->hits) paths.push_back(hit.path.str());
    return TextDone{pemrik_core::format::recall(*result), std::move(paths)};
  });
}

}  // namespace pemrik_mcp
