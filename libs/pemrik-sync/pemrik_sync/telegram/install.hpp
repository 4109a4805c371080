// Installs the Telegram sync (sign-in, session, sign-out, chat sync over TDLib) into the sync
// engine's seams. The desktop calls it at start beside its other installs, sync-driver too.
#pragma once

namespace pemrik_sync::telegram {

void install();

}  // namespace pemrik_sync::telegram
