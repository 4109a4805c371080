// Every connected Notion and Slack workspace as a live mount of its vault
// ("/{vault}/notion/{account}", "/{vault}/slack/{account}"), each with its own MCP session that
// reads the account's tokens from the secret store. The live provider asks for them.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/live/source.hpp"

#include <vector>

namespace pemrik_sync::live {
class LiveProvider;
}

namespace pemrik_sync::live::mcp {

// One mount for a Notion or Slack connection; none for another provider or an account that
// can't be a drive name. No request is made.
std::vector<pemrik_core::live::Mount> mounts(const LiveProvider& provider,
                                             const pemrik_core::config::Connection& connection);

}  // namespace pemrik_sync::live::mcp
