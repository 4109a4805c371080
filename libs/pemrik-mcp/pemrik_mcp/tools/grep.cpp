// grep: the text of every file the app may see, as matching lines, matching files or totals.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tools/argument_records.hpp"

namespace pemrik_mcp::tools {
namespace {

// Handed to grep_options with the arguments of each call, so these numbers belong to this tool and
// not to the search itself.
constexpr pemrik_core::tools::GrepDefaults kDefaults{.lines = 100, .files = 100, .per_file = 10, .width = 300};

// Goes from arguments to options, then to a result and its text. A refusal by grep_options comes
// back before any file is searched.
CallOutcome work(const Call& call, const GrepArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto options = pemrik_core::tools::grep_options(args, kDefaults);
    if (!options) return std::unexpected(options.error());
    auto result = pemrik_core::search::grep(drive, access, *options);
    if (!result) return std::unexpected(result.error());
    // The files of the result go back beside the text, as a list of their own taken from the
    // result and not from the rendered lines. A search that matches nothing is no error here: it
    // is rendered like any other result.
    std::vector<std::string> paths;
    for (const auto& file : pemrik_core::search::result_files(*result)) paths.push_back(file.str());
    return TextDone{pemrik_core::render::grep(*result), std::move(paths)};
  });
}

}  // namespace

// With no `take` set, arguments handed over by the caller go through read_grep_args too, and
// `writes` stays false.
const Tool& grep_tool() {
  static const Tool tool = make_tool<GrepArgs>({
      .name = "grep",
      .title = "Search text",
      .description = R"(Search the text of every file you can see, like ripgrep. Matches plain text by default (set regex for patterns). Returns matching lines grouped by file, or (output "files" or "count") every matching file and exact totals. Can require more words in the same file, filter by headers and dates, sort newest first, and show lines around each match. For a topic, search its wordings together: regex "flight|airfare|boarding pass".)",
      .arguments = pemrik_core::tools::grep_arguments,
      .read = pemrik_core::tools::read_grep_args,
      .summary = summary::grep,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
