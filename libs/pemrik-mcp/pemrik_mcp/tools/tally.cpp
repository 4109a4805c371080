// tally: exact counts over what the app may see, as a total or grouped, optionally adding up
// amounts.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/tools/schema.hpp"

#include "pemrik_core/format/tally.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>
#include <cctype>

namespace pemrik_mcp::tools {
namespace {


bool blank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

nlohmann::json schema_of() {
  using namespace schema;
  return object_schema(
      {{"include_archive", flag(kIncludeArchive)},
       {"path", optional_string(R"(Folder (or one file) to count in, e.g. "/personal/gmail". Defaults to everything you can see.)")},
       {"by", optional_string(
                  R"(What to group by: a header ("from", "to", "cc", "labels", "people", "participants", "author", "tags"…),)"
                  "\n\"sender\" (who wrote each chat message), \"year\", \"month\", \"day\", \"weekday\", \"hour\", "
                  "\"folder\" (each\nfolder or file directly inside path: each service, account or chat), \"match\" "
                  "(what the pattern's\nfirst group captures, e.g. the artist of each play), or \"entry\" (each entry "
                  "on its own with its day;\nwith sum, biggest first: the largest payments, the longest runs). Leave "
                  "it out for a plain total.")},
       {"count", optional_string(
                     R"("files" (each email, chat or document once) or "lines" (each entry of a chat or history — a)"
                     "\nmessage, a play, a visit — or with a pattern each matching line). Default: files, but lines "
                     "for\n\"sender\" and \"match\".")},
       {"pattern", optional_string(
                       R"(Only count files (or lines) containing this text. With by "match", a regex whose first group is what)"
                       "\n" R"~(to group by, e.g. "\*\* — ([^·(]+)" for the artist of each play.)~")},
       {"regex", optional_bool("Treat the pattern as a regular expression.")},
       {"glob", optional_string(R"(Only files whose name matches this glob, e.g. "message.md" for emails.)")},
       {"where", optional_headers(kWhere)},
       {"after", optional_string("Only files dated on or after this day (YYYY-MM-DD).")},
       {"before", optional_string("Only files dated on or before this day (YYYY-MM-DD).")},
       {"sum", optional_string("Add up amounts instead of only counting: a regex whose first group is the number, e.g.\n"
                               R"~("Total:? \$([0-9.,]+)". In files mode the last match in each file counts (receipts give the total last); in lines mode, each line's.)~")},
       {"limit", optional_count("Most groups to show (default 25). Grouped by date, the most recent ones are shown.")}});
}

CallOutcome work(const Call& call, const TallyArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    namespace tally = pemrik_core::tally;
    auto path = pemrik_core::vpath::parse(args.path.value_or("/"));
    if (!path) return std::unexpected(path.error());
    auto files = pemrik_core::tools::filter(args.where, args.after, args.before);
    if (!files) return std::unexpected(files.error());
    tally::TallyOptions options;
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
    for (const auto& group : result->groups)
      if (group.example) paths.push_back(group.example->str());
    return TextDone{pemrik_core::format::tally(*result), std::move(paths)};
  });
}

}  // namespace

const Tool& tally_tool() {
  static const Tool tool = make_tool<TallyArgs>({
      .name = "tally",
      .title = "Count and group",
      .description = R"(Count, like `sort | uniq -c`: how many emails, chat messages, plays or visits there are, grouped by a header (from, to, labels…), chat sender, date (year, month, day, weekday, hour), folder, or what a pattern captures, with exact totals over every file kept in the drive. Can add up amounts (sum). Use it for "who most", "how many", "when" and "how much" questions instead of counting grep lines.)",
      .schema = schema_of,
      .read = read_tally_args,
      .summary = summary::tally,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
