// Albums: named lists of drive files kept as small JSON files ending in ".album" inside a
// vault. The drive tools list an album like a folder of its photos and files; the album
// commands of the desktop make and change them.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::album_file {

inline constexpr std::uint64_t kLargestAlbum = 16'777'216;

struct Item {
  VPath path;
  std::string content_id;
  bool operator==(const Item&) const = default;
};

struct Album {
  std::string title;
  std::string created;
  std::vector<Item> items;
  bool operator==(const Album&) const = default;
};

// Whether the last name ends in ".album", ASCII letters compared without case.
bool is_album(const VPath& path);

// The album at a path as the access may see it: a hidden album is reported as missing.
Result<Album> load(const Drive& drive, const Access& access, const VPath& path);

// The album in an album file's bytes; the error sentence when they are not one.
Result<Album> parse(std::string_view bytes);

}  // namespace pemrik_core::album_file
