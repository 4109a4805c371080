// The photo a question carries: `read_picked_image` gives the window the bytes of a picture
// the user chose in a file dialog (or dropped on the window) during this run, and nothing
// else: only picked paths, only image files, only regular files up to 20 MB. HEIC and HEIF
// photos come back as JPEG.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace pemrik_desktop {

inline constexpr std::uint64_t kMostPhotoBytes = 20'971'520;

struct PickedImage {
  std::string bytes;
  std::string mime;
};

// The check-and-read step of `read_picked_image` over a copy of the picked paths. Blocks.
std::expected<PickedImage, std::string> read_picked_image_file(const std::set<std::string>& picked,
                                                               std::string_view path);

void add_picked_photo_commands(Bodies& bodies);

}  // namespace pemrik_desktop
