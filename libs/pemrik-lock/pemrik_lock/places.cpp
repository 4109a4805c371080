/*
 * Derives the paths and the secret's name from one resolved root, so that operations given the
 * same drive agree on its image, marker and key. `free_path` is separate: `places` gives the plain
 * copy's preferred name without looking whether it is taken.
 */
#include "pemrik_lock/places.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/unicode.hpp"

#include <sys/stat.h>

namespace pemrik_lock {
namespace fs = std::filesystem;

std::string file_name(const fs::path& path) {
  const fs::path last = path.filename();
  // A path ending in a slash has an empty last component.
  if (last.empty() || last == "." || last == "..") return "Pemrik";
  return pemrik_core::unicode::valid_utf8(last.native());
}

fs::path free_path(const fs::path& path) {
  struct stat info {};
  // `lstat` doesn't follow links, so a dangling symbolic link counts as taken.
  if (::lstat(path.c_str(), &info) != 0) return path;
  for (std::uint64_t number = 2;; ++number) {
    fs::path candidate = path.native() + " " + std::to_string(number);
    if (::lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

Places places(const fs::path& drive) {
  Places out;
  auto real = pemrik_core::drive::real_root(drive);
  out.root = real ? *real : drive;
  out.name = file_name(out.root);
  const fs::path beside = out.root.parent_path();
  out.image = pemrik_core::drive::encrypted_image(out.root);
  out.marker = beside / ("." + out.name + ".locked");
  out.staging = beside / ("." + out.name + "-encrypting");
  out.plain_copy = beside / (out.name + " (unencrypted copy)");
  out.key_item = "drive-key:" + out.root.string();
  return out;
}

}  // namespace pemrik_lock
