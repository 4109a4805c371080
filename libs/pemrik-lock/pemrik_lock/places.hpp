// Where the parts of an encrypted drive lie: the encrypted image, the user's lock marker, the
// folder an encryption fills and the plain copy it leaves are all beside the drive folder and
// named after it; the key is the secret "drive-key:{root}". Every operation of the drive lock
// starts from these.
#pragma once

#include <filesystem>
#include <string>

namespace pemrik_lock {

struct Places {
  std::filesystem::path root;        // the drive's real root, or the path as given when it has none
  std::string name;                  // `file_name` of the root
  std::filesystem::path image;       // `{name}.encrypted` (or an earlier build's `{name}.sparsebundle`)
  std::filesystem::path marker;      // ".{name}.locked", left by the user's lock
  std::filesystem::path staging;     // ".{name}-encrypting", where an encryption mounts the new image
  std::filesystem::path plain_copy;  // "{name} (unencrypted copy)", before `free_path`
  std::string key_item;              // the secret holding the image's key
};

Places places(const std::filesystem::path& drive);

// The path's last component as text (invalid UTF-8 replaced); "Pemrik" when it has none.
std::string file_name(const std::filesystem::path& path);

// The path when nothing is there; otherwise the first "{path} 2", "{path} 3", ... that is free.
std::filesystem::path free_path(const std::filesystem::path& path);

// The words of the lock marker.
inline constexpr std::string_view kMarkerText = "locked by you\n";

}  // namespace pemrik_lock
