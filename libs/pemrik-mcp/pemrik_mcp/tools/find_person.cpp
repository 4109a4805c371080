// Person search (plain JSON interface only): the faces of the query photo and the indexed
// photos of the same person, narrowed by a description and a count.
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/faces/search.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_mcp::tools {
namespace {

CallOutcome work(const Call& call, const FindPersonArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    namespace faces = pemrik_core::faces;
    auto result = faces::tool(drive, access, args.image.value_or(""), args.path.value_or(""), args.face,
                              args.name.value_or(""), args.include_archive);
    if (!result) return pemrik_core::fail(result.error());
    auto note = faces::narrow(drive, *result, args.like.value_or(""), args.limit);
    if (!note) return pemrik_core::fail(note.error());
    TextDone done;
    for (const auto& match : result->matches) done.paths.push_back(match.path.str());
    if (args.path && !pemrik_core::unicode::trim(*args.path).empty()) done.paths.push_back(*args.path);
    nlohmann::json value = faces::to_json(*result);
    if (*note) value["note"] = **note;
    done.text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return done;
  });
}

std::string summary_of(const FindPersonArgs&) { return "Looked for a person in photos"; }

}  // namespace

const Tool& find_person_tool() {
  static const Tool tool = make_tool<FindPersonArgs>({
      .name = "find_person",
      // Not listed anywhere: the plain JSON interface takes it by name.
      .on_mcp = false,
      .read = pemrik_core::tools::read_find_person_args,
      .summary = summary_of,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
