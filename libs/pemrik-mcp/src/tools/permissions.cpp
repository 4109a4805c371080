// get_permissions: what the calling app may see, and where it may add notes and files.
#include "pemrik_mcp/server.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::get_permissions() const {
  return run("get_permissions", "get_permissions", [](const Drive&, const Access& access) -> pemrik_core::Result<TextDone> {
    return TextDone{access.describe(), {}};
  });
}

}  // namespace pemrik_mcp
