// Person search (plain JSON interface only): finding a person in the drive's photos needs the
// photo index, which this build does not have, so it answers that photo search is off.
#include "pemrik_mcp/tool.hpp"

namespace pemrik_mcp::tools {
namespace {

CallOutcome work(const Call& call, const FindPersonArgs&) {
  return call.text([](const Drive&, const Access&) -> pemrik_core::Result<TextDone> {
    return pemrik_core::fail(pemrik_core::error::NotReadYet{std::string(kFaceSearchMissing)});
  });
}

std::string summary_of(const FindPersonArgs&) { return "Looked for a person in photos"; }

}  // namespace

const Tool& find_person_tool() {
  static const Tool tool = make_tool<FindPersonArgs>({
      .name = "find_person",
      // Not listed anywhere: the plain JSON interface takes it by name.
      .on_mcp = false,
      .read = read_find_person_args,
      .summary = summary_of,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
