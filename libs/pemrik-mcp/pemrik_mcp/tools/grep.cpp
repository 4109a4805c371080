// grep: the text of every file the app may see, as matching lines, matching files or totals.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/tools/schema.hpp"

#include "pemrik_core/format/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>

namespace pemrik_mcp::tools {
namespace {

nlohmann::json schema_of() {
  using namespace schema;
  return object_schema(
      {{"include_archive", flag(kIncludeArchive)},
       {"pattern", required_string("Text to look for. Case-insensitive unless it contains a capital letter. For "
                                   "several wordings\nat once, set regex and list them: \"flight|airfare|itinerary\".")},
       {"path", optional_string("Folder or file to search. Defaults to everything you can see.")},
       {"regex", optional_bool(R"(Treat the pattern as a regular expression (e.g. "^from: " to match only email sender lines).)")},
       {"case_sensitive", optional_bool("Force case-sensitive (true) or case-insensitive (false) matching.")},
       {"glob", optional_string(R"(Only search files whose name matches this glob, e.g. "message.md" for email bodies or "*.pdf".)")},
       {"all_of", optional_words("Words that must also appear somewhere in the same file (every one of them).")},
       {"where", optional_headers(kWhere)},
       {"after", optional_string("Only files dated on or after this day (YYYY-MM-DD).")},
       {"before", optional_string("Only files dated on or before this day (YYYY-MM-DD).")},
       {"output", optional_string(R"("lines" (default): the matching lines. "files": each matching file once with its number of matching)"
                                  "\nlines, and exact totals. \"count\": only the exact totals.")},
       {"sort", optional_string(R"("newest" or "oldest" first (default: by folder and name).)")},
       {"context", optional_count("Lines to show before and after each match (0\u20135), e.g. to see the reply in a chat.")},
       {"max_results", optional_count(R"(Maximum matching lines (default 100), or files listed with output "files".)")}},
      {"pattern"});
}

CallOutcome work(const Call& call, const GrepArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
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
    options.filter = std::move(*files);
    options.glob = args.glob;
    options.context = args.context.value_or(0);
    options.max_results = args.max_results ? std::clamp<std::uint64_t>(*args.max_results, 1, 1000) : 100;
    options.per_file = 10;
    options.width = 300;
    options.include_archive = args.include_archive;
    options.regex = args.regex.value_or(false);
    options.case_sensitive = args.case_sensitive;
    options.output = *output;
    options.sort = *sort;
    auto result = pemrik_core::search::grep(drive, access, options);
    if (!result) return std::unexpected(result.error());
    std::vector<std::string> paths;
    for (const auto& file : pemrik_core::search::result_files(*result)) paths.push_back(file.str());
    return TextDone{pemrik_core::format::grep(*result), std::move(paths)};
  });
}

}  // namespace

const Tool& grep_tool() {
  static const Tool tool = make_tool<GrepArgs>({
      .name = "grep",
      .title = "Search text",
      .description = R"(Search the text of every file you can see, like ripgrep. Matches plain text by default (set regex for patterns). Returns matching lines grouped by file, or (output "files" or "count") every matching file and exact totals. Can require more words in the same file, filter by headers and dates, sort newest first, and show lines around each match. For a topic, search its wordings together: regex "flight|airfare|boarding pass".)",
      .schema = schema_of,
      .read = read_grep_args,
      .summary = summary::grep,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
