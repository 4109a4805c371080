// ls: one folder of the drive as the app may see it.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/tools/schema.hpp"

#include "pemrik_core/format/listing.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp::tools {
namespace {

nlohmann::json schema_of() {
  using namespace schema;
  return object_schema(
      {{"path", optional_string(R"(Folder to list, e.g. "/" or "/startup/gmail". Defaults to the top of the drive.)")}});
}

CallOutcome work(const Call& call, const LsArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto path = pemrik_core::vpath::parse(args.path.value_or(""));
    if (!path) return std::unexpected(path.error());
    auto rows = pemrik_core::tools::ls(drive, access, *path);
    if (!rows) return std::unexpected(rows.error());
    return TextDone{pemrik_core::format::entries(*path, *rows), {}};
  });
}

}  // namespace

const Tool& ls_tool() {
  static const Tool tool = make_tool<LsArgs>({
      .name = "ls",
      .title = "List folder",
      .description = "List a folder of the user's drive, like `ls`. Folders end with '/'; files show size and date.",
      .schema = schema_of,
      .read = read_ls_args,
      .summary = summary::ls,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
