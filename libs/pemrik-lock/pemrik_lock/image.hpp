// The encrypted image that holds a drive, and its three states. The image is a gocryptfs
// cipher folder beside the drive folder (`{name}.encrypted`, or `{name}.sparsebundle` as
// earlier builds named it); while the drive is unlocked it is mounted over FUSE at the drive
// folder itself, so the rest of Pemrik finds the drive where it always was. These are the
// building blocks of encrypting, locking and unlocking.
#pragma once

#include "pemrik_lock/error.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pemrik_lock {

enum class State {
  Plain,     // an ordinary folder: no image beside it, or the folder holds a drive
  Locked,    // an image is there and not attached at the drive folder
  Unlocked,  // the image is attached at the drive folder
};

// "plain", "locked" or "unlocked".
std::string_view state_name(State state);

// Told from file metadata alone; starts no program.
State state(const std::filesystem::path& drive);
// The same for places already worked out (the drive's every command asks, so once is enough).
struct Places;
State state(const Places& at);

// Whether this computer can keep an encrypted drive: gocryptfs and fusermount3 on the
// program search path, and the FUSE device there to use.
bool supported();

// How an image is made. The key-stretching cost stays gocryptfs's own unless a test sets a
// cheaper one.
struct ImageOptions {
  std::optional<int> scrypt_cost_log2;  // gocryptfs -scryptn
};

// Makes a new, empty image (a cipher folder of mode 0700) opened by the passphrase.
Status create_image(const std::filesystem::path& image, std::string_view passphrase, const ImageOptions& options = {});

// The folder where the image is mounted (its first mount, in the kernel's order), or absent.
std::optional<std::filesystem::path> attached_device(const std::filesystem::path& image);

// Mounts the image at the mount folder, creating the folder first; an image mounted
// anywhere else is let go first. The folder must be empty: files in it are never hidden
// under the mount. `WrongKey` when the passphrase doesn't open the image.
Status attach(const std::filesystem::path& image, const std::filesystem::path& mount, std::string_view passphrase);

// Unmounts the image from where it is mounted (the mount folder when it is found nowhere),
// trying again while it is busy; `InUse` when it stays busy.
Status detach(const std::filesystem::path& image, const std::filesystem::path& mount);

// Unmounts the image once from wherever it is mounted; nothing when it isn't.
Status let_go(const std::filesystem::path& image);

// Whether the passphrase opens the image, found by a read-only trial mount in a private
// temporary folder that is unmounted at once; `WrongKey` when it doesn't.
Status check_key(const std::filesystem::path& image, std::string_view passphrase);

// How long `detach` waits between tries while the drive is busy, and how often it tries.
inline constexpr std::chrono::milliseconds kBusyPause{750};
inline constexpr int kBusyTries = 8;

}  // namespace pemrik_lock
