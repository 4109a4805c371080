// Person search (plain JSON interface only): the faces of the query photo and the indexed
// photos of the same person, narrowed by a description and a count.
#include "pemrik_mcp/server.hpp"

#include "pemrik_core/faces/search.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_mcp {

CallOutcome PemrikServer::find_person(const FindPersonArgs& args) const {
  return run("find_person", "Looked for a person in photos",
             [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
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

}  // namespace pemrik_mcp
