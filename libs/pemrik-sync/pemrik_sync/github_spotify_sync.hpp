// Plugs the GitHub and Spotify syncs into the sync engine's seams. The desktop calls
// `install` at start, beside its other installs, and so does the sync driver; until then a
// GitHub or Spotify run fails with "{name} isn't available in this build yet".
#pragma once

namespace pemrik_sync::github_spotify_sync {

void install();

}  // namespace pemrik_sync::github_spotify_sync
