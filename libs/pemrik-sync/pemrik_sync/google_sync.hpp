// Puts the Google services this library syncs into the sync engine's table of Google parts:
// the Gmail copy, clearing it once Gmail is read live, and removing copies Gmail still holds.
// The desktop calls it at start and the sync driver before a run.
#pragma once

namespace pemrik_sync::google_sync {

// Replaces the whole table of Google parts.
void install();

}  // namespace pemrik_sync::google_sync
