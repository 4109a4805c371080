// The Storage screen's handle on the drive lock: `encryption_status` (plain, locked or
// unlocked, and whether this computer can encrypt), `encrypt_drive` (answers the recovery key
// once, and where the plain copy was left), `lock_drive` ("Lock now") and `unlock_drive`
// (the lock screen, with the stored key or a typed recovery key). A drive opened with the
// recovery key is open as soon as the answer comes; its key is kept afterwards, and the event
// "drive-key-not-kept" carries the notice when the keyring wouldn't keep it.
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_lock_commands(Bodies& bodies);

}  // namespace pemrik_desktop
