// get_permissions: what the calling app may see, and where it may add notes and files.
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/notes.hpp"

namespace pemrik_mcp::tools {
namespace {

// It reads no arguments.
struct NoArgs {};

CallOutcome work(const Call& call, const NoArgs&) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    std::string text = access.describe();
    // An app that may add nowhere simply gets no places line.
    if (auto places = pemrik_core::notes::places(drive, call.server.client()); places && !places->empty()) {
      text += "\nIt can add notes and files of any type (never change or delete) in:";
      for (const auto& place : *places) text += "\n  " + place.str();
    }
    return TextDone{std::move(text), {}};
  });
}

}  // namespace

const Tool& get_permissions_tool() {
  static const Tool tool = make_tool<NoArgs>({
      .name = "get_permissions",
      .title = "My permissions",
      .description = "Which folders of the user's drive this app is allowed to see.",
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
