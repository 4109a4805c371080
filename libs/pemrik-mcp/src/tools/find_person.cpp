// Person search (plain JSON interface only): finding a person in the drive's photos needs the
// photo index, which this build does not have, so it answers that photo search is off.
#include "pemrik_mcp/server.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::find_person(const FindPersonArgs&) const {
  return run("find_person", "Looked for a person in photos",
             [](const Drive&, const Access&) -> pemrik_core::Result<TextDone> {
               return pemrik_core::fail(pemrik_core::error::NotReadYet{std::string(kFaceSearchMissing)});
             });
}

}  // namespace pemrik_mcp
