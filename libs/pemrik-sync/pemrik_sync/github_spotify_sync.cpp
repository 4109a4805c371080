/*
 * Registers the GitHub and Spotify session factories with the sync engine, which opens their
 * sessions through them.
 */
#include "pemrik_sync/github_spotify_sync.hpp"

#include "pemrik_sync/github/session.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/spotify/session.hpp"

namespace pemrik_sync::github_spotify_sync {

void install() {
  services::install(github::seam());
  services::install(spotify::seam());
}

}  // namespace pemrik_sync::github_spotify_sync
