// recall: the passages of the drive that best answer a question in plain words, within a
// token budget, from what the app may see.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/recall.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/tools/argument_records.hpp"

namespace pemrik_mcp::tools {
namespace {

// Handed to recall_options with the arguments. The recall argument texts in the catalogue quote
// the same 8000 and 100, so change both together.
constexpr pemrik_core::tools::RecallDefaults kDefaults{.max_tokens = 8000, .limit = 100};

// Turns the arguments into options, searches with them, then renders, all inside the callback
// given to call.text. An error from either of the first two steps is returned as it is, and
// nothing is rendered.
CallOutcome work(const Call& call, const RecallArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto options = pemrik_core::tools::recall_options(args, kDefaults);
    if (!options) return std::unexpected(options.error());
    auto result = pemrik_core::recall::recall(drive, access, *options);
    if (!result) return std::unexpected(result.error());
    // One path per hit, in the order of the hits, so a file with two hits is named twice.
    std::vector<std::string> paths;
    paths.reserve(result->hits.size());
    for (const auto& hit : result->hits) paths.push_back(hit.path.str());
    return TextDone{pemrik_core::render::recall(*result), std::move(paths)};
  });
}

}  // namespace

const Tool& recall_tool() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const Tool tool = make_tool<RecallArgs>({
      .name = "recall",
      .title = "Recall passages",
      .description = "Recall the messages and passages that best match a question, ranked and dated, with the person's own words "
            "preferred. Scans files kept in the drive; lists live accounts not searched. Use grep, find and cat to check "
            "exact wording or read more.",
      .arguments = pemrik_core::tools::recall_arguments,
      .read = pemrik_core::tools::read_recall_args,
      .summary = summary::recall,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
