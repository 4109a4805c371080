// Which connections a name means: "{provider}:{account}" names one connection of a known
// provider, any other name every connection of that account. The sync run, the pause flags
// and the connection records all find their connections through here.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/config/config.hpp"

#include <string_view>
#include <vector>

namespace pemrik_sync {

// The matching connections, copied, in settings order (never empty), or `NotConnected`.
Result<std::vector<pemrik_core::config::Connection>> resolve(const pemrik_core::config::Config& settings,
                                                              std::string_view name);
// Exactly one match, or `NotConnected` or `Ambiguous` listing the matches' keys.
Result<pemrik_core::config::Connection> resolve_one(const pemrik_core::config::Config& settings,
                                                     std::string_view name);

}  // namespace pemrik_sync
