// Whether the drive folder can be worked on: a plain drive can; one kept as an encrypted image
// beside the folder must be attached first. The command-line MCP mode checks once at start,
// the window mode before every piece of work (`AppState::drive`), `drive_status` to tell a
// locked drive from a missing one. Attaching an image is not part of this build: an
// encrypted drive is refused, with the user's own lock told apart.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace pemrik_desktop {

enum class DriveLock {
  Plain,     // no encrypted image beside the folder
  Locked,    // an image is there and not attached at the folder
  Unlocked,  // the image is attached at the folder
};

DriveLock drive_lock(const std::filesystem::path& root);

// Why an encrypted drive stays unattached.
struct Unattached {
  enum class Why {
    LockedByYou,  // the user's lock marker lies beside the folder
    NoKey,        // this computer has no key that opens it
    Other,
  };
  Why why = Why::Other;
  std::string sentence;
};

inline constexpr std::string_view kLockedByYou = "your drive is locked \u2014 unlock it in Pemrik or with `pemrik unlock`";
inline constexpr std::string_view kCannotUnlock =
    "this drive is kept encrypted, and this build of Pemrik can't unlock an encrypted drive yet";

// Does nothing for a plain drive; otherwise says why it stays unattached.
std::expected<void, Unattached> ensure_unlocked(const std::filesystem::path& root);

}  // namespace pemrik_desktop
