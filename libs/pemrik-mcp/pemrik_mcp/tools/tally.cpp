// tally: exact counts over what the app may see, as a total or grouped, optionally adding up
// amounts.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/tally.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/tools/argument_records.hpp"

namespace pemrik_mcp::tools {
namespace {

// Passed to tally_options with the arguments. The catalogue's text for limit also says 25, so the
// two numbers belong together.
constexpr pemrik_core::tools::TallyDefaults kDefaults{.limit = 25};

// Three steps that each need the one before: options from the arguments, the count made with this
// access, the rendered text. The first error ends the call.
CallOutcome work(const Call& call, const TallyArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto options = pemrik_core::tools::tally_options(args, kDefaults);
    if (!options) return std::unexpected(options.error());
    auto result = pemrik_core::tally::tally(drive, access, *options);
    if (!result) return std::unexpected(result.error());
    // A group may come without an example, and then it adds no path: 25 groups of which 3 have
    // none give 22 paths. The list can't be matched to the groups by position.
    std::vector<std::string> paths;
    for (const auto& group : result->groups)
      if (group.example) paths.push_back(group.example->str());
    return TextDone{pemrik_core::render::tally(*result), std::move(paths)};
  });
}

}  // namespace

const Tool& tally_tool() {
  // Initialised once, on first use; later calls return the same object.
  static const Tool tool = make_tool<TallyArgs>({
      .name = "tally",
      .title = "Count and group",
      .description = R"(Count, like `sort | uniq -c`: how many emails, chat messages, plays or visits there are, grouped by a header (from, to, labels…), chat sender, date (year, month, day, weekday, hour), folder, or what a pattern captures, with exact totals over every file kept in the drive. Can add up amounts (sum). Use it for "who most", "how many", "when" and "how much" questions instead of counting grep lines.)",
      .arguments = pemrik_core::tools::tally_arguments,
      .read = pemrik_core::tools::read_tally_args,
      .summary = summary::tally,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
