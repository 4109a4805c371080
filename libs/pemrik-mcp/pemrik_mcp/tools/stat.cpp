// stat: the details of one file or folder the app may see.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/details.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp::tools {
namespace {

// The path text is parsed before the drive is asked for anything, so a malformed path comes back
// as the parser's own error and stat never runs.
CallOutcome work(const Call& call, const PathArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto path = pemrik_core::vpath::parse(args.path);
    if (!path) return std::unexpected(path.error());
    auto details = pemrik_core::tools::stat(drive, access, *path);
    if (!details) return std::unexpected(details.error());
    // The second field, which recall fills with the paths of its hits, stays empty here.
    return TextDone{pemrik_core::render::stat(*details), {}};
  });
}

}  // namespace

const Tool& stat_tool() {
  // A function-local static: made once, on the first call, and alive afterwards, so callers may
  // keep the reference.
  static const Tool tool = make_tool<PathArgs>({
      .name = "stat",
      .title = "File details",
      .description = "Details of a file or folder: size, dates, type, and for emails and chats their headers (from, to, date, "
            "subject, labels).",
      .arguments = pemrik_core::tools::path_arguments,
      .read = pemrik_core::tools::read_path_args,
      .summary = summary::stat,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
