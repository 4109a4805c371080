// recall: the passages of the drive that best answer a question in plain words, within a
// token budget, from what the app may see.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/tools/schema.hpp"

#include "pemrik_core/format/recall.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp::tools {
namespace {

nlohmann::json schema_of() {
  using namespace schema;
  return object_schema(
      {{"query", required_string("A question in plain words; quoted text is a phrase, and | separates alternatives.")},
       {"path", without_default(optional_string("Folder or file to search. Defaults to everything allowed."))},
       {"after", without_default(optional_string("YYYY-MM-DD; dated on or after."))},
       {"before", without_default(optional_string("YYYY-MM-DD; dated on or before."))},
       {"max_tokens", without_default(optional_count("Most tokens of passage headers and text (default 8000)."))},
       {"limit", without_default(optional_count("Most passages returned (default 100)."))},
       {"include_archive", flag(kIncludeArchive)}},
      {"query"});
}

CallOutcome work(const Call& call, const RecallArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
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

}  // namespace

const Tool& recall_tool() {
  static const Tool tool = make_tool<RecallArgs>({
      .name = "recall",
      .title = "Recall passages",
      .description = "Recall the messages and passages that best match a question, ranked and dated, with the person's own words "
            "preferred. Scans files kept in the drive; lists live accounts not searched. Use grep, find and cat to check "
            "exact wording or read more.",
      .schema = schema_of,
      .read = read_recall_args,
      .summary = summary::recall,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
