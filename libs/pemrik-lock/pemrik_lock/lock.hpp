// Encrypting, locking and unlocking a drive. An encrypted drive is attached at its own folder
// before any work on it (`ensure_unlocked`: every desktop command that opens the drive, the
// background loop and the command-line MCP mode); the storage commands encrypt it, lock it
// and unlock it with the key this computer keeps or with the recovery key the user types.
#pragma once

#include "pemrik_lock/error.hpp"
#include "pemrik_lock/image.hpp"

#include "pemrik_secrets/secret_store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_lock {

// Attaches an encrypted drive that is not attached, with the key the store holds for it;
// nothing for a plain or attached drive. `LockedByYou` while the user's lock marker is there,
// attached or not: a drive found attached beside the marker (a lock cut short between its
// two steps) is let go, and nothing serves it.
Status ensure_unlocked(const std::filesystem::path& drive, const pemrik_secrets::SecretStore& secrets);

// For the programs that work on a drive without a key to attach it (the command-line import
// and sync drivers): `LockedByYou` when the drive is encrypted and not attached (or attached
// beside the user's lock marker), so that a
// locked drive is named as locked and never taken for a missing one; nothing otherwise.
// Starts no program.
Status require_unlocked(const std::filesystem::path& drive);

// Writes the lock marker and detaches the drive; nothing for a plain drive. When the drive
// can't be detached the marker goes again and the drive stays as it was.
Status lock(const std::filesystem::path& drive);

// Removes the lock marker and attaches the drive with the stored key.
Status unlock(const std::filesystem::path& drive, const pemrik_secrets::SecretStore& secrets);

// What unlocking with the recovery key couldn't do: the store's refusal to keep the key (a
// locked keyring whose prompt was dismissed), when it refused. The drive is open either way,
// and without the key kept the next unlock asks for the recovery key again.
struct RecoveryUnlock {
  std::optional<Error> key_not_kept;
};

// Checks the typed key against the image, attaches the drive with it, removes the lock marker
// and keeps the key in the store for the next time.
Result<RecoveryUnlock> unlock_with_recovery_key(const std::filesystem::path& drive, std::string_view typed,
                                                const pemrik_secrets::SecretStore& secrets);

struct Encrypted {
  std::string recovery_key;
  std::filesystem::path plain_copy;  // the drive folder as it was, moved aside
};

// Turns a plain drive into an encrypted one attached at the same folder. The old folder is
// kept beside it as "{name} (unencrypted copy)" (mode 0700); a failure before that leaves
// the drive as it was, with no image and no stored key. It holds the drive's work lock from
// its first look to its end, so a lock, unlock or attach asked for meanwhile, by this process
// or another, waits for it and then finds the encrypted drive.
Result<Encrypted> encrypt(const std::filesystem::path& drive, const pemrik_secrets::SecretStore& secrets,
                          const ImageOptions& options = {});

}  // namespace pemrik_lock
