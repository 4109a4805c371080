#include "pemrik_sync/github_spotify_sync.hpp"

#include "pemrik_sync/github/session.hpp"
#include "pemrik_sync/services.hpp"

namespace pemrik_sync::github_spotify_sync {

void install() { services::install(github::seam()); }

}  // namespace pemrik_sync::github_spotify_sync
