/*
 * Joins the two with a space: "slack" and "team" give "slack team".
 */
#include "pemrik_sync/live/mcp/workspace.hpp"

namespace pemrik_sync::live::mcp {

std::string WorkspaceSource::name() const { return std::string(service_) + " " + account_; }

}  // namespace pemrik_sync::live::mcp
