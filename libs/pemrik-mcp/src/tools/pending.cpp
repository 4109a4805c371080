// The tools whose drive work is not part of this build yet answer so, plainly, without
// touching the drive or the activity log.
#include "pemrik_mcp/server.hpp"

#include <fmt/format.h>

namespace pemrik_mcp {
namespace {

CallOutcome not_available(std::string_view tool) {
  return error_result(fmt::format("{} isn't available in this build of Pemrik yet.", tool));
}

}  // namespace

CallOutcome PemrikServer::get_original(const PathArgs&) const { return not_available("get_original"); }

}  // namespace pemrik_mcp
