// ls: one folder of the drive as the app may see it.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/listing.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/tools/ls.hpp"

namespace pemrik_mcp::tools {
namespace {

// The folder path is settled first, then listed, then rendered; an error at either of the first
// two steps ends the call.
CallOutcome work(const Call& call, const LsArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    // The activity line puts "/" for a missing path on its own, without asking path_of, so a
    // change to how one treats it doesn't reach the other.
    auto path = pemrik_core::tools::path_of(args.path);
    if (!path) return std::unexpected(path.error());
    auto rows = pemrik_core::tools::ls(drive, access, *path, pemrik_core::tools::Rows::Printed);
    if (!rows) return std::unexpected(rows.error());
    // The listing is rendered under the same path it was read from, and no paths are handed back
    // beside it.
    return TextDone{pemrik_core::render::entries(*path, *rows), {}};
  });
}

}  // namespace

const Tool& ls_tool() {
  static const Tool tool = make_tool<LsArgs>({
      .name = "ls",
      .title = "List folder",
      .description = "List a folder of the user's drive, like `ls`. Folders end with '/'; files show size and date.",
      .arguments = pemrik_core::tools::ls_arguments,
      .read = pemrik_core::tools::read_ls_args,
      .summary = summary::ls,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
